#!/usr/bin/env python3
"""The report of a soak run, from what it left in its folder (the programs' timed output, events.log):
    soak_report.py WORKDIR [ALARM_AFTER_SECONDS=20]"""
import json
import os
import re
import sys


def timed_events(path):
    out = []
    if not os.path.exists(path):
        return out
    with open(path) as f:
        for line in f:
            stamp, _, text = line.partition(" ")
            try:
                out.append((float(stamp), json.loads(text)))
            except ValueError:
                pass
    return out


def report(work, alarm_after=20.0, extra=()):
    outages, kills = [], []
    with open(os.path.join(work, "events.log")) as f:
        for line in f:
            if m := re.match(r"network of the baby station cut at ([\d.]+) s for ([\d.]+) s", line):
                outages.append((float(m.group(1)), float(m.group(1)) + float(m.group(2))))
            elif m := re.match(r"instance (\w+) killed at ([\d.]+) s", line):
                kills.append((float(m.group(2)), m.group(1)))
    baby = timed_events(os.path.join(work, "baby.out"))
    parents = {name: timed_events(os.path.join(work, name + ".out")) for name in ("parent1", "parent2")}
    in_outage = lambda t: any(cut <= t <= restored for cut, restored in outages)
    cries = [t for t, e in baby if e.get("event") == "cryAlert" and e.get("active")]
    linked = [t for t in cries if not in_outage(t)]
    lines = [f"cries detected by the baby station: {len(cries)} ({len(linked)} with its network up, "
             f"{len(cries) - len(linked)} while it was cut off)"]
    for name, events in parents.items():
        alerts = [t for t, e in events if e.get("event") == "cryAlert" and e.get("active")]
        missed = [t for t in linked if not any(t - 5 <= a <= t + 10 for a in alerts)]
        lines.append(f"{name}: {len(alerts)} alerts; cries with the network up and no alert within 10 s: {len(missed)}"
                     + (f" (at {', '.join(f'{t:.0f} s' for t in missed[:10])})" if missed else ""))
    long_ones = [o for o in outages if o[1] - o[0] >= alarm_after]
    lines.append(f"outages of the baby station's network: {len(outages)} "
                 f"({', '.join(f'{b - a:.0f} s' for a, b in outages)}); {len(long_ones)} of them "
                 f"{alarm_after:.0f} s or longer, long enough for the parent's alarm")
    for name, events in parents.items():
        raised = cleared = 0
        back = []
        for cut, restored in outages:
            window = [(t, e) for t, e in events if cut <= t <= restored + 120]
            lost = [t for t, e in window if e.get("event") == "connectionLost" and e.get("active")]
            if lost and restored - cut >= alarm_after:
                raised += 1
            if lost and any(e.get("event") == "connectionLost" and e.get("active") is False and t >= restored
                            for t, e in window):
                cleared += 1
            media = [t for t, e in window if t >= restored and e.get("event") == "frames" and e.get("perSecond", 0) > 0]
            back.append(f"{media[0] - restored:.1f}" if media else "never")
        lines.append(f"{name}: alarm raised for {raised} of {len(long_ones)} long outages, cleared after {cleared} "
                     f"of the {sum(1 for _, e in events if e.get('event') == 'connectionLost' and e.get('active'))} "
                     f"raised; media back after each outage (s): {', '.join(back)}")
    lines.append("instances killed and started again: " +
                 (", ".join(f"{w} at {t / 60:.0f} min" for t, w in kills) or "none"))
    lines.extend(extra)
    return "\n".join(lines)


if __name__ == "__main__":
    print(report(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 20.0))
