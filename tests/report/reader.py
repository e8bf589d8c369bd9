# An independent reader of the export files: Python's own csv and json modules,
# as a script or a spreadsheet would read them. Prints what it read as JSON.
#   reader.py csv|csv-excel|json FILE
import csv
import datetime
import json
import sys

fmt, path = sys.argv[1], sys.argv[2]
raw = open(path, 'rb').read()
if fmt == 'json':
    doc = json.loads(raw.decode('utf-8'))
    # The seconds from each start to its end, as Python reads the two moments.
    def span(c):
        if not c.get('start') or not c.get('end'):
            return None
        delta = datetime.datetime.fromisoformat(c['end']) - datetime.datetime.fromisoformat(c['start'])
        return int(delta.total_seconds())
    doc['spans'] = [span(c) for c in doc.get('connections', [])]
    print(json.dumps(doc))
    sys.exit(0)

excel = fmt == 'csv-excel'
with open(path, newline='', encoding='utf-8-sig' if excel else 'utf-8') as f:
    rows = list(csv.reader(f, delimiter=';' if excel else ','))

def number(text):
    # A German spreadsheet takes the comma as the decimal mark; a point would
    # make the cell a date or text.
    if text == '':
        return None
    if excel:
        if '.' in text:
            raise SystemExit('decimal point in a csv-excel number: ' + text)
        text = text.replace(',', '.')
    return float(text)

def day(text):
    if text == '':
        return None
    form = '%d.%m.%Y' if excel else '%Y-%m-%d'
    return datetime.datetime.strptime(text, form).date().isoformat()

parsed = []
for r in rows[1:]:
    parsed.append([int(r[0]), day(r[1]), r[2], r[3], r[4] and int(r[4]), int(r[5]), int(r[6]), int(r[7]),
                   number(r[8]), number(r[9]), r[10]])
print(json.dumps({'bom': raw.startswith(b'\xef\xbb\xbf'), 'crlf': b'\r\n' in raw,
                  'header': rows[0] if rows else [], 'rows': parsed}))
