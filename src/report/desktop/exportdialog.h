#pragma once

// "Exportieren…" in the viewer: asks for a file and one of the three formats
// through the desktop's file dialog, the shown period in the suggested name,
// and writes that period's connections; a failure is shown in a box.

#include "report/exportwriter.h"

#include <QString>

#include <functional>
#include <optional>

class MessageBoxes;
class QWidget;

struct ExportTarget
{
    QString path;
    ExportFormat format = ExportFormat::CsvExcel;
};

// Asks where to write; nothing when the user cancels. `suggested` is a file
// name in the suggested folder.
using ExportAsker = std::function<std::optional<ExportTarget>(QWidget* parent, const QString& suggested)>;

// The desktop's save dialog with the three formats as its filters.
std::optional<ExportTarget> askExportTarget(QWidget* parent, const QString& suggested);

// `request` holds the period and the tariff; its format is the user's choice.
// True when the file was written.
bool exportWithDialog(QWidget* parent, MessageBoxes& boxes, const QString& logFile, ExportRequest request,
                      const ExportAsker& ask = askExportTarget);
