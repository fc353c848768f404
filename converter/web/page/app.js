// The page of the OVCONV web service: takes the files a user drops or
// chooses, asks the service what calendars they hold, shows one of them a
// month at a time beside its to-do list, and saves what the service exports.
//
// The service keeps nothing between requests, so every request sends the
// chosen files again, each as a "file" part named by its path relative to
// the folder the user gave.
'use strict';

// The code page the service uses when none is sent.
const kDefaultCodePage = '437';
// Editions whose texts are always Windows-1252: no code page applies.
const kWindowsEditions = new Set(['ovw', 'ovw-todo']);
const kEditionNames = {
  classic: 'OV Classic',
  plus: 'OV+',
  v2: 'OV 2.0',
  ovw: 'Windows edition',
  'ovw-todo': 'Windows edition, to-do file',
};
const kRepeatWords = {
  DAILY: 'every day',
  WEEKLY: 'every week',
  MONTHLY: 'every month',
  YEARLY: 'every year',
};
// How long a saved file's object URL is kept: the browser has read it by then.
const kObjectUrlLifetimeMs = 60000;

const state = {
  files: [],  // {blob, path}: what the user gave, sent with every request
  calendars: [],  // the scan's entries
  chosen: null,  // the scan entry shown
  month: null,  // {year, month}: the month shown, month 1 to 12
  wantedMonth: null,  // the month asked for last: moves add up before the answers come
  firstMonth: null,  // the first month with entries of the chosen calendar
  answer: null,  // the preview answer of the month shown
  previews: new Map(),  // preview answers by calendar, code page and month
  previewRequest: 0,  // only the latest preview request's answer is shown
  busy: 0,  // requests under way
};

function byId(id) {
  return document.getElementById(id);
}

// An element with its text and attributes; children appended in order.
function make(tag, options = {}, ...children) {
  const element = document.createElement(tag);
  if (options.className) element.className = options.className;
  if (options.text !== undefined) element.textContent = options.text;
  for (const [name, value] of Object.entries(options.attrs || {})) element.setAttribute(name, value);
  for (const child of children) {
    if (child !== null && child !== undefined) element.append(child);
  }
  return element;
}

function visuallyHidden(text) {
  return make('span', {className: 'visually-hidden', text});
}

// ---- Status and errors ------------------------------------------------------

function setStatus(text) {
  byId('status').textContent = text;
}

function showError(text) {
  byId('error-text').textContent = text;
  byId('error').hidden = false;
}

function clearError() {
  byId('error').hidden = true;
  byId('error-text').textContent = '';
}

// ---- Talking to the service -------------------------------------------------

// An answer of the service that is no success, in words for the user.
class ServiceError extends Error {}

// The error's text in the answer's {"error": ...}, or null.
async function errorTextOf(response) {
  try {
    const body = await response.json();
    if (body && typeof body.error === 'string' && body.error !== '') return body.error;
  } catch (ignored) {
    // Not JSON: a proxy's page, or no body at all.
  }
  return null;
}

// The service's short text as a sentence: a leading word in capitals, a
// full stop at the end; a text that starts with a file name keeps it as it is.
function asSentence(text) {
  const capitalised = /^[a-z]+ /.test(text) ? text[0].toUpperCase() + text.slice(1) : text;
  return /[.!?]$/.test(capitalised) ? capitalised : `${capitalised}.`;
}

async function serviceErrorFor(response) {
  const text = await errorTextOf(response);
  if (response.status === 413) {
    const limit = text ? ` (${text})` : '';
    return new ServiceError(`The files are too large for this service${limit}. ` +
                            'Send fewer files, or only the calendar files, and try again.');
  }
  if (text) return new ServiceError(asSentence(text));
  if (response.status === 422) return new ServiceError('No calendar was found among these files.');
  return new ServiceError(`The service could not do this (answer ${response.status}).`);
}

// The request's form: the fields that are set, then every file the user gave.
function buildForm(fields) {
  const form = new FormData();
  for (const [name, value] of Object.entries(fields)) {
    if (value !== undefined && value !== null && value !== '') form.append(name, value);
  }
  for (const file of state.files) form.append('file', file.blob, file.path);
  return form;
}

// POSTs the files and fields; the answer when it is a success.
async function postToService(url, fields) {
  let response;
  try {
    response = await fetch(url, {method: 'POST', body: buildForm(fields)});
  } catch (error) {
    throw new ServiceError('The service could not be reached. Check the connection and try again.');
  }
  if (!response.ok) throw await serviceErrorFor(response);
  return response;
}

// Runs one request with its status line; a failure is shown in plain words.
async function withStatus(busyText, work) {
  clearError();
  setStatus(busyText);
  state.busy += 1;
  document.body.setAttribute('aria-busy', 'true');
  try {
    return await work();
  } catch (error) {
    setStatus('');
    showError(error instanceof ServiceError ? error.message : `Something went wrong in this page: ${error}`);
    return undefined;
  } finally {
    state.busy -= 1;
    if (state.busy === 0) document.body.removeAttribute('aria-busy');
  }
}

// ---- Collecting the files ---------------------------------------------------

// The files of a file input: a folder's keep their path below it.
function filesOfInput(input) {
  return Array.from(input.files, (file) => ({blob: file, path: file.webkitRelativePath || file.name}));
}

function fileOfEntry(entry) {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

// Every entry of a folder: a reader hands them out a batch at a time.
async function entriesOfFolder(folder) {
  const reader = folder.createReader();
  const entries = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) return entries;
    entries.push(...batch);
  }
}

// The files below a dropped entry, each with its path from the dropped level.
async function filesOfEntry(entry) {
  if (entry.isFile) {
    return [{blob: await fileOfEntry(entry), path: entry.fullPath.replace(/^\/+/, '')}];
  }
  const files = [];
  for (const child of await entriesOfFolder(entry)) files.push(...await filesOfEntry(child));
  return files;
}

// The files of a drop. The items can only be read while the drop event is
// dispatched, so their entries and files are taken before any wait; an item
// with no entry (a file a program put there) is taken as a plain file.
function takeDrop(dataTransfer) {
  const items = Array.from(dataTransfer.items || []).filter((item) => item.kind === 'file');
  if (items.length === 0) return async () => filesOfInput(dataTransfer);
  const taken = items.map((item) => ({
    entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null,
    file: item.getAsFile(),
  }));
  return async () => {
    const files = [];
    for (const {entry, file} of taken) {
      if (entry) {
        try {
          files.push(...await filesOfEntry(entry));
          continue;
        } catch (error) {
          // An entry that cannot be read as one: the item's plain file, if any.
          if (!file) throw error;
        }
      }
      if (file) {
        files.push({blob: file, path: file.name});
      }
    }
    return files;
  };
}

function describeFiles(files) {
  const bytes = files.reduce((sum, file) => sum + file.blob.size, 0);
  const size = bytes < 1024 * 1024 ? `${Math.ceil(bytes / 1024)} KB` : `${(bytes / 1024 / 1024).toFixed(1)} MB`;
  const names = files.slice(0, 5).map((file) => file.path).join(', ');
  const more = files.length > 5 ? ` and ${files.length - 5} more` : '';
  return `${files.length} ${files.length === 1 ? 'file' : 'files'} (${size}): ${names}${more}.`;
}

// ---- The scan ---------------------------------------------------------------

function resetCalendar() {
  state.calendars = [];
  state.chosen = null;
  state.month = null;
  state.wantedMonth = null;
  state.firstMonth = null;
  state.answer = null;
  state.previews.clear();
  state.previewRequest += 1;
  byId('calendars').hidden = true;
  byId('viewer').hidden = true;
  byId('saving').hidden = true;
}

async function useFiles(files) {
  resetCalendar();
  if (files.length === 0) {
    showError('No files were given. A folder that is empty gives none.');
    return;
  }
  state.files = files;
  byId('upload-summary').textContent = describeFiles(files);
  await withStatus(`Looking for calendars in ${files.length === 1 ? 'the file' : `${files.length} files`} …`,
                   async () => {
                     const response = await postToService('/api/scan', {});
                     showCalendars((await response.json()).calendars || []);
                   });
}

function editionName(word) {
  return kEditionNames[word] || word;
}

function dateSpanText(entry) {
  if (!entry.first) return 'none';
  return entry.first === entry.last ? longDate(entry.first) : `${longDate(entry.first)} to ${longDate(entry.last)}`;
}

function notesText(entry) {
  const missing = entry.missing_notes ? `, ${entry.missing_notes} missing` : '';
  return `${entry.notes}${missing}`;
}

// The state cell: damage and warnings in words, not only in colour.
function stateCell(entry) {
  const cell = make('td', {className: entry.damaged ? 'damaged' : ''});
  const headline = entry.damaged ? 'Damaged: read as far as it could be'
                                 : entry.warnings.length ? 'Read, with warnings' : 'Read whole';
  cell.append(make('strong', {text: headline}));
  if (entry.warnings.length) {
    cell.append(make('ul', {className: 'warning-list'}, ...entry.warnings.map((text) => make('li', {text}))));
  }
  return cell;
}

function calendarRow(entry, index) {
  const show = make('button', {text: 'Show', attrs: {type: 'button', 'aria-pressed': 'false'}});
  show.dataset.index = String(index);
  show.setAttribute('aria-label', `Show ${entry.path}`);
  show.addEventListener('click', () => chooseCalendar(index));
  return make('tr', {},
              make('th', {text: entry.path, attrs: {scope: 'row'}}),
              make('td', {text: editionName(entry.edition)}),
              make('td', {className: 'number', text: String(entry.appointments)}),
              make('td', {className: 'number', text: String(entry.repeating)}),
              make('td', {className: 'number', text: String(entry.todos)}),
              make('td', {text: dateSpanText(entry)}),
              make('td', {className: 'number', text: notesText(entry)}),
              stateCell(entry),
              make('td', {}, show));
}

function showCalendars(calendars) {
  if (calendars.length === 0) {
    showError('No calendar was found among these files.');
    setStatus('');
    return;
  }
  state.calendars = calendars;
  byId('calendar-rows').replaceChildren(...calendars.map(calendarRow));
  const count = calendars.length === 1 ? 'One calendar' : `${calendars.length} calendars`;
  byId('calendars-caption').textContent =
      `${count} found. Counts are what the .ics download holds; a repeating appointment counts once.`;
  byId('calendars').hidden = false;
  byId('saving').hidden = false;
  updateDownloadButtons();
  if (calendars.length === 1) {
    chooseCalendar(0);
  } else {
    setStatus(`${count} found. Choose one to see it.`);
  }
}

function markChosenRow() {
  for (const button of byId('calendar-rows').querySelectorAll('button')) {
    const chosen = Number(button.dataset.index) === state.calendars.indexOf(state.chosen);
    button.setAttribute('aria-pressed', String(chosen));
    button.textContent = chosen ? 'Shown' : 'Show';
    button.closest('tr').classList.toggle('chosen', chosen);
  }
}

// The downloads of one calendar wait for a choice; a file of the Windows
// edition is already what the conversion makes. The hint says why.
function updateDownloadButtons() {
  const chosen = state.chosen;
  const isWindowsFile = Boolean(chosen) && kWindowsEditions.has(chosen.edition);
  byId('download-ics').disabled = !chosen;
  byId('download-ovw').disabled = !chosen || isWindowsFile;
  let hint = '';
  if (!chosen) hint = 'Choose a calendar above to download it alone.';
  if (isWindowsFile) hint = `${chosen.path} is already a file of the Windows edition: there is nothing to convert.`;
  byId('download-hint').textContent = hint;
}

// ---- Months and dates -------------------------------------------------------

// "YYYY-MM-DD" of a date in the proleptic Gregorian calendar, by its parts.
function isoDate(year, month, day) {
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

function daysInMonth(year, month) {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

// 0 for Monday to 6 for Sunday.
function weekdayOf(year, month, day) {
  return (new Date(Date.UTC(year, month - 1, day)).getUTCDay() + 6) % 7;
}

function addMonths(ym, count) {
  const index = ym.year * 12 + (ym.month - 1) + count;
  return {year: Math.floor(index / 12), month: (index % 12) + 1};
}

function monthOfIso(text) {
  const match = /^(\d{4})-(\d{2})/.exec(text || '');
  return match ? {year: Number(match[1]), month: Number(match[2])} : null;
}

function utcDateOf(iso) {
  const [year, month, day] = iso.split('-').map(Number);
  const date = new Date(Date.UTC(2000, month - 1, day));
  date.setUTCFullYear(year);
  return date;
}

function longDate(iso) {
  return utcDateOf(iso).toLocaleDateString('en-GB', {day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC'});
}

function weekdayDate(iso) {
  return utcDateOf(iso).toLocaleDateString(
      'en-GB', {weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC'});
}

function monthTitle(ym) {
  return utcDateOf(isoDate(ym.year, ym.month, 1))
      .toLocaleDateString('en-GB', {month: 'long', year: 'numeric', timeZone: 'UTC'});
}

// The day and the time of day of an event's start or end as the preview
// gives it ("1995-01-02T10:00:00", "19950102T100000", "1995-01-02"); a
// trailing Z (a time in UTC) is kept as a word.
function parseWhen(text) {
  const match = /^(\d{4})-?(\d{2})-?(\d{2})(?:[T ](\d{2}):?(\d{2})(?::?\d{2})?(Z)?)?/.exec(text || '');
  if (!match) return null;
  return {
    date: `${match[1]}-${match[2]}-${match[3]}`,
    time: match[4] ? `${match[4]}:${match[5]}${match[6] ? ' UTC' : ''}` : null,
  };
}

// ---- Choosing a calendar and its months -------------------------------------

function chosenCodePage() {
  if (!state.chosen || kWindowsEditions.has(state.chosen.edition)) return '';
  const codePage = byId('opt-codepage').value;
  return codePage === kDefaultCodePage ? '' : codePage;
}

function previewKey(ym) {
  return `${state.chosen.path}\n${chosenCodePage()}\n${ym ? isoDate(ym.year, ym.month, 1) : 'first'}`;
}

// The preview answer of a month; with none, of the calendar's first month
// with entries. Answers are kept, so going back to a month asks nothing.
async function fetchPreview(ym) {
  const key = previewKey(ym);
  if (state.previews.has(key)) return state.previews.get(key);
  const fields = {path: state.chosen.path, codepage: chosenCodePage()};
  if (ym) {
    fields.from = isoDate(ym.year, ym.month, 1);
    fields.to = isoDate(ym.year, ym.month, daysInMonth(ym.year, ym.month));
  }
  const answer = await (await postToService('/api/preview', fields)).json();
  state.previews.set(key, answer);
  return answer;
}

// The month the default preview shows: the one its range starts in; else
// that of its first event; else the first day the scan found; else this month.
function firstMonthOf(answer, entry) {
  if (monthOfIso(answer.from)) return monthOfIso(answer.from);
  const starts = (answer.events || []).map((event) => parseWhen(event.start)).filter(Boolean);
  starts.sort((a, b) => a.date.localeCompare(b.date));
  if (starts.length) return monthOfIso(starts[0].date);
  const now = new Date();
  return monthOfIso(entry.first) || {year: now.getFullYear(), month: now.getMonth() + 1};
}

async function chooseCalendar(index) {
  state.chosen = state.calendars[index];
  state.answer = null;
  markChosenRow();
  updateDownloadButtons();
  const request = ++state.previewRequest;
  await withStatus(`Reading ${state.chosen.path} …`, async () => {
    try {
      const answer = await fetchPreview(null);
      if (request !== state.previewRequest) return;
      state.firstMonth = firstMonthOf(answer, state.chosen);
      state.previews.set(previewKey(state.firstMonth), answer);
      byId('viewer-title').textContent = state.chosen.path;
      showMonth(state.firstMonth, answer);
    } catch (error) {
      // No month of another calendar stays under this one's name.
      if (request === state.previewRequest) {
        byId('viewer').hidden = true;
        state.month = state.wantedMonth = state.firstMonth = null;
      }
      throw error;
    }
  });
}

async function goToMonth(ym) {
  if (!state.chosen) return;
  const request = ++state.previewRequest;
  state.wantedMonth = ym;
  await withStatus(`Reading ${monthTitle(ym)} …`, async () => {
    try {
      const answer = await fetchPreview(ym);
      if (request === state.previewRequest) showMonth(ym, answer);
    } catch (error) {
      // The month shown stays; the next move starts from it.
      if (request === state.previewRequest) state.wantedMonth = state.month;
      throw error;
    }
  });
}

function moveMonths(count) {
  const from = state.wantedMonth || state.month;
  if (from) goToMonth(addMonths(from, count));
}

// ---- The month view ---------------------------------------------------------

function eventsByDay(events) {
  const days = new Map();
  events.forEach((event, index) => {
    const start = parseWhen(event.start);
    if (!start) return;
    if (!days.has(start.date)) days.set(start.date, []);
    days.get(start.date).push({event, index, start});
  });
  // All-day entries first, then by time, each day in the answer's order.
  for (const list of days.values()) {
    list.sort((a, b) => (a.start.time || '').localeCompare(b.start.time || '') || a.index - b.index);
  }
  return days;
}

function repeatText(rule) {
  if (!rule) return '';
  const frequency = /FREQ=([A-Z]+)/.exec(rule);
  const interval = /INTERVAL=(\d+)/.exec(rule);
  if (frequency && frequency[1] === 'WEEKLY' && interval && interval[1] === '2') return 'every two weeks';
  return (frequency && kRepeatWords[frequency[1]]) || 'repeats';
}

// One appointment as a button: its time (or "All day"), its summary, and a
// mark with a text alternative when it repeats.
function appointmentButton(item) {
  const {event, index, start} = item;
  const button = make('button', {className: 'appointment', attrs: {type: 'button', 'aria-pressed': 'false'}});
  button.dataset.index = String(index);
  button.append(make('span', {className: 'when', text: event.allDay || !start.time ? 'All day' : start.time}), ' ',
                make('span', {className: 'what', text: event.summary || '(no text)'}));
  if (event.rule) {
    const repeats = `repeats ${repeatText(event.rule)}`;
    button.append(' ', make('span', {className: 'repeat-mark', text: '↻', attrs: {'aria-hidden': 'true'}}),
                  visuallyHidden(`(${repeats})`));
    button.title = repeats;
  }
  if (event.description) button.append(visuallyHidden(', has a note'));
  button.addEventListener('click', () => selectAppointment(index));
  return button;
}

function dayCell(iso, day, items) {
  const cell = make('td', {className: items.length ? 'day has-entries' : 'day'});
  cell.append(make('span', {className: 'day-number', text: String(day), attrs: {'aria-hidden': 'true'}}),
              visuallyHidden(weekdayDate(iso)));
  if (items.length) {
    cell.append(make('ul', {className: 'day-entries'},
                     ...items.map((item) => make('li', {}, appointmentButton(item)))));
  }
  return cell;
}

function renderGrid(ym, days) {
  const rows = [];
  let row = make('tr');
  for (let blank = weekdayOf(ym.year, ym.month, 1); blank > 0; --blank) row.append(make('td', {className: 'outside'}));
  for (let day = 1; day <= daysInMonth(ym.year, ym.month); ++day) {
    const iso = isoDate(ym.year, ym.month, day);
    row.append(dayCell(iso, day, days.get(iso) || []));
    if (weekdayOf(ym.year, ym.month, day) === 6) {
      rows.push(row);
      row = make('tr');
    }
  }
  if (row.children.length) {
    while (row.children.length < 7) row.append(make('td', {className: 'outside'}));
    rows.push(row);
  }
  byId('month-days').replaceChildren(...rows);
  byId('month-grid-caption').textContent = monthTitle(ym);
}

function agendaDay(iso, items) {
  return make('li', {}, make('h4', {text: weekdayDate(iso)}),
              make('ul', {className: 'day-entries'}, ...items.map((item) => make('li', {}, appointmentButton(item)))));
}

function renderList(ym, days) {
  const list = byId('month-list');
  const monthPrefix = isoDate(ym.year, ym.month, 1).slice(0, 8);
  const inMonth = [...days.keys()].filter((iso) => iso.startsWith(monthPrefix)).sort();
  if (inMonth.length === 0) {
    list.replaceChildren(make('p', {className: 'hint', text: `No appointments in ${monthTitle(ym)}.`}));
    return;
  }
  list.replaceChildren(make('ol', {className: 'agenda'}, ...inMonth.map((iso) => agendaDay(iso, days.get(iso)))));
}

function renderWarnings(answer) {
  const warnings = [...(answer.warnings || [])];
  if (answer.truncated) {
    warnings.push(`This month has more appointments than the ${answer.events.length} shown.`);
  }
  const box = byId('preview-warnings');
  box.hidden = warnings.length === 0;
  if (box.hidden) return;
  box.replaceChildren(make('strong', {text: 'Warnings while reading this calendar:'}),
                      make('ul', {}, ...warnings.map((text) => make('li', {text}))));
}

// iCalendar's PRIORITY: 1 to 4 high, 5 medium, 6 to 9 low.
function priorityText(priority) {
  if (priority <= 4) return 'high priority';
  return priority === 5 ? 'medium priority' : 'low priority';
}

function todoItem(todo) {
  const done = todo.completed === true;
  const item = make('li', {className: done ? 'todo done' : 'todo'});
  item.append(make('span', {className: 'todo-state', text: done ? '☑ Done:' : '☐ Open:'}), ' ',
              make('span', {className: 'what', text: todo.summary || '(no text)'}));
  const due = parseWhen(todo.due);
  const facts = [];
  if (due) facts.push(`due ${longDate(due.date)}`);
  if (typeof todo.priority === 'number' && todo.priority > 0) facts.push(priorityText(todo.priority));
  if (facts.length) item.append(make('span', {className: 'todo-facts', text: ` (${facts.join(', ')})`}));
  if (todo.description) item.append(make('p', {className: 'note', text: todo.description}));
  return item;
}

function renderTodos(todos) {
  const body = byId('todo-body');
  if (!todos || todos.length === 0) {
    body.replaceChildren(make('p', {className: 'hint', text: 'No to-do items.'}));
    return;
  }
  body.replaceChildren(make('ul', {className: 'todo-list'}, ...todos.map(todoItem)));
}

function showMonth(ym, answer) {
  // The appointment that has the focus goes with the old month; the month
  // itself takes the focus then, so that the keys go on working.
  const month = byId('month');
  const focusWasInMonth = month.contains(document.activeElement);
  state.month = ym;
  state.wantedMonth = ym;
  state.answer = answer;
  const days = eventsByDay(answer.events || []);
  byId('month-title').textContent = monthTitle(ym);
  renderGrid(ym, days);
  renderList(ym, days);
  renderWarnings(answer);
  renderTodos(answer.todos);
  renderDetails(null);
  byId('viewer').hidden = false;
  if (focusWasInMonth) month.focus();
  const monthPrefix = isoDate(ym.year, ym.month, 1).slice(0, 8);
  const shown = [...days.entries()].filter(([iso]) => iso.startsWith(monthPrefix)).flatMap(([, list]) => list);
  const count = shown.length === 1 ? 'one appointment' : `${shown.length || 'no'} appointments`;
  setStatus(`${state.chosen.path}: ${monthTitle(ym)}, ${count}.`);
}

// ---- The appointment shown in detail ----------------------------------------

function timeSpanText(event) {
  const start = parseWhen(event.start);
  const end = parseWhen(event.end);
  if (!start) return '';
  if (event.allDay || !start.time) return 'All day';
  if (!end || !end.time) return start.time;
  return end.date === start.date ? `${start.time} to ${end.time}` : `${start.time} to ${longDate(end.date)} ${end.time}`;
}

function renderDetails(event) {
  const body = byId('details-body');
  if (!event) {
    body.replaceChildren(make('p', {className: 'hint', text: 'Select an appointment to see its note.'}));
    return;
  }
  const start = parseWhen(event.start);
  const facts = make('dl', {className: 'facts'});
  const fact = (name, value) => facts.append(make('dt', {text: name}), make('dd', {text: value}));
  if (start) fact('Date', weekdayDate(start.date));
  fact('Time', timeSpanText(event));
  if (event.rule) fact('Repeats', repeatText(event.rule));
  body.replaceChildren(make('h4', {text: event.summary || '(no text)'}), facts,
                       event.description ? make('p', {className: 'note', text: event.description})
                                         : make('p', {className: 'hint', text: 'No note.'}));
}

function selectAppointment(index) {
  for (const button of document.querySelectorAll('#month .appointment')) {
    button.setAttribute('aria-pressed', String(Number(button.dataset.index) === index));
  }
  renderDetails(state.answer.events[index]);
}

// ---- Downloads --------------------------------------------------------------

// The file name in a Content-Disposition header, or null.
function fileNameOf(response) {
  const header = response.headers.get('Content-Disposition') || '';
  const encoded = /filename\*=UTF-8''([^;]+)/i.exec(header);
  if (encoded) {
    try {
      return decodeURIComponent(encoded[1]);
    } catch (ignored) {
      // Fall through to the plain name.
    }
  }
  const plain = /filename="?([^";]+)"?/i.exec(header);
  return plain ? plain[1] : null;
}

function baseName(path) {
  return path.replace(/^.*\//, '').replace(/\.[^.]*$/, '') || 'calendar';
}

// Hands the answer to the browser as a file to save.
async function saveAnswer(response, fallbackName) {
  const blob = await response.blob();
  const name = fileNameOf(response) || fallbackName;
  const url = URL.createObjectURL(blob);
  const link = make('a', {attrs: {href: url, download: name}});
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), kObjectUrlLifetimeMs);
  setStatus(`Saved ${name}.`);
}

// The options of the downloads, as the export takes them.
function exportFields(path, codePage) {
  return {
    path,
    from: byId('opt-from').value,
    to: byId('opt-to').value,
    codepage: codePage,
    timezone: byId('opt-timezone').value.trim(),
  };
}

function downloadCalendar() {
  const path = state.chosen.path;
  withStatus(`Exporting ${path} …`, async () => {
    const response = await postToService('/api/export', exportFields(path, chosenCodePage()));
    await saveAnswer(response, `${baseName(path)}.ics`);
  });
}

function downloadAllCalendars() {
  const codePage = byId('opt-codepage').value;
  withStatus('Exporting every calendar …', async () => {
    const fields = exportFields('', codePage === kDefaultCodePage ? '' : codePage);
    await saveAnswer(await postToService('/api/export', fields), 'calendars.zip');
  });
}

function downloadConverted() {
  const path = state.chosen.path;
  withStatus(`Converting ${path} to .OVW …`, async () => {
    const fields = exportFields(path, chosenCodePage());
    delete fields.timezone;
    await saveAnswer(await postToService('/api/convert', fields), `${baseName(path)}-ovw.zip`);
  });
}

// ---- Wiring -----------------------------------------------------------------

function setUpDropZone() {
  const zone = byId('drop-zone');
  // A file dropped beside the zone would otherwise replace the page.
  for (const type of ['dragover', 'drop']) window.addEventListener(type, (event) => event.preventDefault());
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
    zone.classList.add('drag-over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('drag-over'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    event.stopPropagation();
    zone.classList.remove('drag-over');
    const readDrop = takeDrop(event.dataTransfer);
    withStatus('Reading the dropped files …', readDrop).then((files) => {
      if (files) useFiles(files);
    });
  });
}

function setUpPickers() {
  for (const id of ['pick-files', 'pick-folder']) {
    const input = byId(id);
    input.addEventListener('change', () => {
      const files = filesOfInput(input);
      input.value = '';
      useFiles(files);
    });
  }
}

// Page Up and Page Down change the month, with Shift the year, wherever the
// focus is in the calendar, or nowhere in particular.
function onPageKey(event) {
  if (event.key !== 'PageUp' && event.key !== 'PageDown') return;
  const viewer = byId('viewer');
  if (viewer.hidden || !(viewer.contains(event.target) || event.target === document.body)) return;
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  const step = event.shiftKey ? 12 : 1;
  moveMonths(event.key === 'PageUp' ? -step : step);
}

function setViewKind() {
  const list = byId('view-list').checked;
  byId('month-grid').hidden = list;
  byId('month-list').hidden = !list;
}

function setUpViewer() {
  byId('prev-year').addEventListener('click', () => moveMonths(-12));
  byId('prev-month').addEventListener('click', () => moveMonths(-1));
  byId('next-month').addEventListener('click', () => moveMonths(1));
  byId('next-year').addEventListener('click', () => moveMonths(12));
  byId('first-month').addEventListener('click', () => {
    if (state.firstMonth) goToMonth(state.firstMonth);
  });
  document.addEventListener('keydown', onPageKey);
  for (const id of ['view-grid', 'view-list']) byId(id).addEventListener('change', setViewKind);
  setViewKind();
}

function setUpOptions() {
  byId('options').addEventListener('submit', (event) => event.preventDefault());
  // The code page changes the texts the view shows: read the month again.
  byId('opt-codepage').addEventListener('change', () => {
    if (state.chosen && state.month) goToMonth(state.month);
  });
  byId('download-ics').addEventListener('click', downloadCalendar);
  byId('download-all').addEventListener('click', downloadAllCalendars);
  byId('download-ovw').addEventListener('click', downloadConverted);
}

function start() {
  setUpDropZone();
  setUpPickers();
  setUpViewer();
  setUpOptions();
}

start();
