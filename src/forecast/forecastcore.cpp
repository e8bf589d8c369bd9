/*
 * Keeps the figures of the latest display step and derives forecasts, alerts and the provider
 * correction from them. tickFigures stores this PC's and the others' use and merges them into the
 * line's use when the others are known. It then feeds the live rate, moves to a new period if
 * needed and checks the alerts before emitting changed. What fired, the correction and the alert
 * settings go both into the live settings and straight to the program key.
 */
#include "forecast/forecastcore.h"

#include "common/clock.h"
#include "common/textforms.h"
#include "forecast/notifier.h"
#include "settings/registry.h"
#include "settings/settings.h"

#include <cmath>

namespace {
constexpr double MB = 1024.0 * 1024.0;
}

ForecastCore::ForecastCore(Settings& settings, AppRegistry& app, const Clock& clock, QObject* parent)
    : QObject(parent), m_settings(settings), m_app(app), m_clock(clock)
{
}

void ForecastCore::load()
{
    // Only reads the stored texts. A record of an older period is cleared by the first tick's
    // period check.
    m_fired = AlertsFired::fromText(m_settings[Key::WarnGemeldet]);
    m_correction = ProviderCorrection::fromText(m_settings[Key::Abgleich]);
}

void ForecastCore::saveFired()
{
    m_settings.set(Key::WarnGemeldet, m_fired.toText());
    m_app.SaveAppValue(Key::WarnGemeldet.name(), m_settings[Key::WarnGemeldet]);
}

void ForecastCore::saveCorrection()
{
    m_settings.set(Key::Abgleich, m_correction.toText());
    m_app.SaveAppValue(Key::Abgleich.name(), m_settings[Key::Abgleich]);
}

AlertSettings ForecastCore::alertSettings() const
{
    return {m_settings[Key::Warnungen], m_settings[Key::WarnProzent], m_settings[Key::Budget]};
}

namespace {

// What the figures count now: the others' figures once they are read.
CorrectionScope scopeOf(const std::optional<OthersUse>& others)
{
    return others ? CorrectionScope::Household : CorrectionScope::ThisPc;
}

} // namespace

bool ForecastCore::correctionApplies() const
{
    const ProviderCorrection& c = m_correction;
    // A correction stored without a scope (Either) counts in both cases. Otherwise it counts only
    // while the figures count what it was measured against: this PC alone or the household.
    return c.isSet() && c.period == m_use.period.periodStart
           && (c.scope == CorrectionScope::Either || c.scope == scopeOf(m_others));
}

// Measured against the household, the correction holds the other PCs' volume
// too: on this PC's figures alone it would hide it, so it waits for theirs.
qint64 ForecastCore::correctionBytes() const
{
    return correctionApplies() ? m_correction.bytes : 0;
}

void ForecastCore::tickFigures(const PeriodUse& thisPc, const Tariff& tariff, qint64 conVolRX, qint64 conVolTX,
                               const std::optional<OthersUse>& others)
{
    m_thisPc = thisPc;
    m_others = others;
    // m_use must be set before followPeriod, which takes the period from it. followPeriod must run
    // before checkAlerts, so a new period's alerts are checked against a reset record.
    m_use = others ? LineUse(thisPc, *others, tariff) : thisPc;
    m_tariff = tariff;
    m_rate.add(m_clock.msecsSinceEpoch(), conVolRX, conVolTX);
    followPeriod();
    checkAlerts();
    emit changed();
}

// A new period arms the alerts again and drops the last period's correction.
void ForecastCore::followPeriod()
{
    const QDate start = m_use.period.periodStart;
    // The period is compared with the last one seen, so the span and the stored records are
    // touched once per period, not on every tick.
    if (start == m_spanOf)
        return;
    m_spanOf = start;
    m_span = PeriodSpan::of(m_use.period);
    // A fired record already of this period, as loaded at start, is kept, so alerts that fired
    // before a restart stay quiet.
    if (m_fired.period != start) {
        m_fired = AlertsFired{start, {}, false, false};
        saveFired();
    }
    if (m_correction.isSet() && m_correction.period != start) {
        m_correction = ProviderCorrection{};
        saveCorrection();
    }
}

Forecast ForecastCore::forecast() const
{
    return ComputeForecast(m_use, m_tariff, m_clock.msecsSinceEpoch(), m_span, correctionBytes());
}

Forecast ForecastCore::forecastOfLog() const
{
    return ComputeForecast(m_use, m_tariff, m_clock.msecsSinceEpoch(), m_span, 0);
}

Forecast ForecastCore::forecastOfThisPc() const
{
    return ComputeForecast(m_thisPc, m_tariff, m_clock.msecsSinceEpoch(), m_span, 0);
}

LiveRate::Rate ForecastCore::rate() const
{
    return m_rate.rate(m_clock.msecsSinceEpoch());
}

void ForecastCore::checkAlerts()
{
    const AlertSettings alerts = alertSettings();
    // Nothing is checked while alerts are off or before a tick has given a period.
    if (!alerts.on() || !hasFigures())
        return;
    const qint64 nowMs = m_clock.msecsSinceEpoch();
    const Forecast f = ComputeForecast(m_use, m_tariff, nowMs, m_span, correctionBytes());
    // The time elapsed since the period's start is handed on with the forecast and the record of
    // what has already fired.
    const QList<Alert> fired = CheckAlerts(f, m_tariff, alerts, nowMs - m_span.startMs, m_fired);
    if (fired.isEmpty())
        return;
    // Stored before it is shown: a crash in between must not repeat it.
    saveFired();
    const Notice notice = NoticeFor(fired, f, m_tariff, alerts, m_use.period);
    if (m_notifier)
        m_notifier->notify(notice);
    emit alerted(fired, notice);
}

void ForecastCore::setAlertSettings(const AlertSettings& settings)
{
    m_settings.set(Key::Warnungen, settings.Warnungen);
    m_settings.set(Key::WarnProzent, settings.WarnProzent);
    m_settings.set(Key::Budget, settings.Budget);
    // At once, not only at exit: an alert chosen now must hold after a crash.
    m_app.SaveAppValues({{Key::Warnungen.name(), settings.Warnungen},
                         {Key::WarnProzent.name(), settings.WarnProzent},
                         {Key::Budget.name(), settings.Budget}});
    checkAlerts();
    emit changed();
}

QString ForecastCore::enterProviderFigure(const QString& mbText, const QDate& readOn)
{
    // The checks run in order: the typed form, figures present, the other PCs' figures, then the
    // reading date. The first one that fails gives the message.
    const AlertFields::Check c = AlertFields::check(AlertFields::Field::ProviderMB, mbText);
    if (!c.accepted)
        return c.message;
    const BillingPeriod& p = m_use.period;
    if (!hasFigures())
        return QStringLiteral("Der Abgleich ist erst möglich, wenn Pegelwart den Zeitraum misst !");
    // The provider counts the line: against this PC alone the difference would hold the others' volume.
    if (householdPending())
        return QStringLiteral("Der Abgleich ist erst möglich, wenn die Zahlen der anderen PCs vorliegen !");
    if (!readOn.isValid() || readOn < p.periodStart || readOn > p.periodEnd || readOn > m_clock.today())
        return QStringLiteral("Das Ablesedatum muss im laufenden Abrechnungszeitraum liegen und darf nicht "
                              "nach heute sein !");
    const double mb = TextForms::parseDecimal(c.text).value_or(0.0);
    ProviderCorrection corr;
    corr.period = p.periodStart;
    // The correction is the difference to the line's own logged volume, kept in bytes. For
    // example, 8192,5 MB from the provider against 8000 MB logged gives 192.5 × 1048576 =
    // 201850880 bytes, which every later corrected forecast of this period adds.
    corr.bytes = qint64(std::llround(mb * MB)) - m_use.vol;
    corr.readOn = readOn;
    corr.providerMB = mb;
    // The scope follows whether the others' figures are in now, so the correction applies only
    // while that stays so.
    corr.scope = scopeOf(m_others);
    m_correction = corr;
    saveCorrection();
    checkAlerts();
    emit changed();
    return {};
}

void ForecastCore::clearCorrection()
{
    m_correction = ProviderCorrection{};
    saveCorrection();
    emit changed();
}
