#!/bin/sh
# Fails when a source file includes against the layers:
#   - an engine file (any file under src/ outside src/app/ and the features'
#     desktop/ folders) includes a Qt Gui, Widgets or Charts header, or a
#     desktop header of our own;
#   - a folder includes one above it. Bottom up: common, settings, log,
#     metering, the features (viewer, titlebar, timesync, household; none includes
#     another), engine, then the desktop (app and the desktop/ folders).
# Usage: check-layers.sh <src folder>
set -eu
src=${1:-$(dirname "$0")/../src}
cd "$src"

rank() {
  case "$1" in
    common) echo 0 ;;
    settings) echo 1 ;;
    log) echo 2 ;;
    metering) echo 3 ;;
    viewer|titlebar|timesync|household) echo 4 ;;
    engine) echo 5 ;;
    app) echo 6 ;;
    *) echo 9 ;;
  esac
}

# Headers of the desktop's Qt modules, as a file includes them.
gui_headers='^(Q(Abstract(Button|ItemDelegate|ScrollArea|Slider|Spin(Box)?)|Action|Application|BoxLayout|Brush|Button(Group)?|Calendar(Widget)?|CheckBox|Clipboard|Close(Event)?|Color|ComboBox|Cursor|DateEdit|DateTimeEdit|Desktop(Services|Widget)|Dialog(ButtonBox)?|DoubleSpinBox|Font(Database|Metrics)?|Frame|Gradient|GraphicsView|GridLayout|GroupBox|GuiApplication|(H|V)BoxLayout|HeaderView|Icon|Image|KeyEvent|KeySequence|Label|Layout|LineEdit|ListView|ListWidget|MainWindow|Menu(Bar)?|MessageBox|MouseEvent|Movie|Painter(Path)?|PaintEvent|Palette|Pen|Pixmap|PlainTextEdit|ProgressBar|PushButton|RadioButton|Region|Screen|ScrollArea|ScrollBar|SessionManager|ShowEvent|SizePolicy|Slider|SpinBox|Splitter|StackedWidget|StatusBar|Style(dItemDelegate)?|SystemTrayIcon|Tab(Bar|Widget)|TableView|TableWidget|TextEdit|ToolButton|ToolTip|TreeView|Validator|Widget|Window))$|^(QtGui|QtWidgets|QtCharts|QtOpenGL)/|^xcb/'

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
for f in $(find . -name '*.h' -o -name '*.cpp' -o -name '*.h.in' | sed 's|^\./||' | sort); do
  folder=${f%%/*}
  desktop=0
  case "$f" in app/*|*/desktop/*) desktop=1 ;; esac
  own=$(rank "$folder")
  if [ "$desktop" -eq 1 ]; then own=6; fi
  grep -n '^[[:space:]]*#[[:space:]]*include' "$f" | while IFS= read -r line; do
    n=${line%%:*}
    inc=$(printf '%s' "$line" | sed -n 's/.*#[[:space:]]*include[[:space:]]*[<"]\([^>"]*\)[>"].*/\1/p')
    [ -n "$inc" ] || continue
    case "$line" in
      *'"'*)
        target=${inc%%/*}
        if [ "$target" = "$inc" ]; then
          echo "$f:$n: include \"$inc\" is not spelled \"folder/file.h\""; echo x >> "$tmp"; continue
        fi
        t=$(rank "$target")
        case "$inc" in */desktop/*) t=6 ;; esac
        if [ "$t" -gt "$own" ]; then
          echo "$f:$n: \"$inc\" lies above this file's layer"; echo x >> "$tmp"
        elif [ "$t" -eq 4 ] && [ "$own" -eq 4 ] && [ "$target" != "$folder" ]; then
          echo "$f:$n: one feature includes another (\"$inc\")"; echo x >> "$tmp"
        fi
        ;;
      *)
        if [ "$desktop" -eq 0 ] && printf '%s\n' "$inc" | grep -Eq "$gui_headers"; then
          echo "$f:$n: engine file includes the desktop header <$inc>"; echo x >> "$tmp"
        fi
        ;;
    esac
  done
done

if [ -s "$tmp" ]; then
  echo "layer check failed"
  exit 1
fi
echo "layers ok"
