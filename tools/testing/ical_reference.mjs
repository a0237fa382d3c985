// What ical.js reads from an iCalendar file.
//
//     node ical_reference.mjs ICAL_MODULE FILE
//
// ICAL_MODULE is the path of ical.js's ES module. Writes one JSON object like
// ical_reference.py: the calendar's "name" and "prodid", and "events" with
// "summary", "description", "dtstart", "dtend", "uid", "dtstamp" and "color".
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const ICAL = (await import(pathToFileURL(process.argv[2]).href)).default;
const calendar = new ICAL.Component(ICAL.parse(readFileSync(process.argv[3], "utf8")));
const events = calendar.getAllSubcomponents("vevent").map((ev) => ({
  summary: ev.getFirstPropertyValue("summary"),
  description: ev.getFirstPropertyValue("description"),
  dtstart: ev.getFirstPropertyValue("dtstart").toString(),
  dtend: ev.getFirstPropertyValue("dtend").toString(),
  uid: ev.getFirstPropertyValue("uid"),
  dtstamp: ev.getFirstPropertyValue("dtstamp").toICALString(),
  color: ev.getFirstPropertyValue("color"),
}));
process.stdout.write(JSON.stringify({
  name: calendar.getFirstPropertyValue("x-wr-calname"),
  prodid: calendar.getFirstPropertyValue("prodid"),
  events,
}));
