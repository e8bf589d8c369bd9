#include "forecast/forecastcore.h"

#include "common/clock.h"
#include "common/textforms.h"
#include "forecast/notifier.h"

#include <cmath>

namespace {
constexpr double MB = 1024.0 * 1024.0;
}

ForecastCore::ForecastCore(AppRegistry& app, const Clock& clock, QObject* parent)
    : QObject(parent), m_app(app), m_clock(clock)
{
}

void ForecastCore::load()
{
    m_values = LoadForecastValues(m_app);
}

qint64 ForecastCore::correctionBytes() const
{
    const ProviderCorrection& c = m_values.correction;
    return c.isSet() && c.period == m_use.period.periodStart ? c.bytes : 0;
}

void ForecastCore::tickFigures(const PeriodUse& use, const Tariff& tariff, qint64 conVolRX, qint64 conVolTX)
{
    m_use = use;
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
    if (start == m_spanOf)
        return;
    m_spanOf = start;
    m_span = PeriodSpan::of(m_use.period);
    if (m_values.fired.period != start) {
        m_values.fired = AlertsFired{start, {}, false, false};
        SaveAlertsFired(m_values.fired, m_app);
    }
    if (m_values.correction.isSet() && m_values.correction.period != start) {
        m_values.correction = ProviderCorrection{};
        SaveCorrection(m_values.correction, m_app);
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

LiveRate::Rate ForecastCore::rate() const
{
    return m_rate.rate(m_clock.msecsSinceEpoch());
}

void ForecastCore::checkAlerts()
{
    if (!m_values.alerts.on() || !hasFigures())
        return;
    const qint64 nowMs = m_clock.msecsSinceEpoch();
    const Forecast f = ComputeForecast(m_use, m_tariff, nowMs, m_span, correctionBytes());
    const QList<Alert> fired = CheckAlerts(f, m_tariff, m_values.alerts, nowMs - m_span.startMs, m_values.fired);
    if (fired.isEmpty())
        return;
    // Stored before it is shown: a crash in between must not repeat it.
    SaveAlertsFired(m_values.fired, m_app);
    const Notice notice = NoticeFor(fired, f, m_tariff, m_values.alerts, m_use.period);
    if (m_notifier)
        m_notifier->notify(notice);
    emit alerted(fired, notice);
}

void ForecastCore::setAlertSettings(const AlertSettings& settings)
{
    m_values.alerts = settings;
    SaveAlertSettings(settings, m_app);
    checkAlerts();
    emit changed();
}

QString ForecastCore::enterProviderFigure(const QString& mbText, const QDate& readOn)
{
    const AlertFields::Check c = AlertFields::check(AlertFields::Field::ProviderMB, mbText);
    if (!c.accepted)
        return c.message;
    const BillingPeriod& p = m_use.period;
    if (!hasFigures())
        return QStringLiteral("Der Abgleich ist erst möglich, wenn Pegelwart den Zeitraum misst !");
    if (!readOn.isValid() || readOn < p.periodStart || readOn > p.periodEnd || readOn > m_clock.today())
        return QStringLiteral("Das Ablesedatum muss im laufenden Abrechnungszeitraum liegen und darf nicht "
                              "nach heute sein !");
    const double mb = TextForms::parseDecimal(c.text).value_or(0.0);
    ProviderCorrection corr;
    corr.period = p.periodStart;
    corr.bytes = qint64(std::llround(mb * MB)) - m_use.vol;
    corr.readOn = readOn;
    corr.providerMB = mb;
    m_values.correction = corr;
    SaveCorrection(corr, m_app);
    checkAlerts();
    emit changed();
    return {};
}

void ForecastCore::clearCorrection()
{
    m_values.correction = ProviderCorrection{};
    SaveCorrection(m_values.correction, m_app);
    emit changed();
}
