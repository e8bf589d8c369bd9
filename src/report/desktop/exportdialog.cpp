/*
 * Lets the user pick a target file and format, then writes the log's connections for the requested
 * period there. askExportTarget offers one save-dialog filter per entry of kFilters and maps the
 * chosen filter text back to its format. exportWithDialog builds the suggested path, calls the
 * asker, hands the result to exportLogFile and shows its error text in a message box.
 */
#include "report/desktop/exportdialog.h"

#include "common/messageboxes.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

struct Filter
{
    QString text;
    ExportFormat format;
};

const Filter kFilters[] = {
    {QStringLiteral("CSV für Tabellenkalkulation, Semikolon und Dezimalkomma (*.csv)"), ExportFormat::CsvExcel},
    {QStringLiteral("CSV nach RFC 4180, Komma und Dezimalpunkt (*.csv)"), ExportFormat::Csv},
    {QStringLiteral("JSON (*.json)"), ExportFormat::Json},
};

QString caption()
{
    return QStringLiteral("Verbindungen exportieren");
}

} // namespace

std::optional<ExportTarget> askExportTarget(QWidget* parent, const QString& suggested)
{
    QStringList filters;
    for (const Filter& f : kFilters)
        filters << f.text;
    // The spreadsheet CSV filter is preselected.
    QString chosen = filters.first();
    const QString path =
        QFileDialog::getSaveFileName(parent, caption(), suggested, filters.join(QStringLiteral(";;")), &chosen);
    if (path.isEmpty())
        return std::nullopt;
    // If the returned filter text matches no entry, the spreadsheet CSV form stays.
    ExportTarget target{path, ExportFormat::CsvExcel};
    for (const Filter& f : kFilters) {
        if (f.text == chosen)
            target.format = f.format;
    }
    return target;
}

bool exportWithDialog(QWidget* parent, MessageBoxes& boxes, const QString& logFile, ExportRequest request,
                      const ExportAsker& ask)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // Matches the preselected filter, so the suggested name ends in .csv.
    request.format = ExportFormat::CsvExcel;
    const std::optional<ExportTarget> target = ask(parent, QDir(folder).filePath(suggestedExportName(request)));
    if (!target)
        return false;
    request.format = target->format;
    QString error;
    if (exportLogFile(logFile, request, target->path, &error))
        return true;
    boxes.inform(error, caption(), MessageBoxes::Icon::Exclamation);
    return false;
}
