#!/usr/bin/python
"""Documentation of the action plugin flintmere.fleet.fleet_report, which runs on the controller
only."""

DOCUMENTATION = r"""
module: fleet_report
short_description: Write the fleet firmware report on the controller
version_added: "5.0.0"
description:
  - Reads what C(flintmere.fleet.flintmere_run) with C(action=read) registered for each host in
    this playbook run (C(flintmere_fleet_read), as the role's C(tasks_from=record.yml) does),
    never facts, which a fact cache may keep from an earlier run; a host without such a result
    is unreachable.
  - Writes C(fleet-firmware.html) (the page for people), C(fleet-firmware.xlsx) (the table for a
    spreadsheet, every version a text cell), C(fleet-firmware.csv) (the same table for scripts,
    UTF-8 with a byte order mark) and C(fleet-firmware.json) (one entry per host, for scripts)
    into I(dest).
  - The C(.xlsx) needs openpyxl on the controller (Debian's C(python3-openpyxl)); without it the
    task warns and writes the others.
options:
  hosts:
    description: The hosts of the report.
    type: list
    elements: str
    required: true
  dest:
    description: The folder on the controller.
    type: path
    required: true
  title:
    description: The page's title and heading.
    type: str
    default: Flintmere fleet firmware
attributes:
  check_mode:
    support: none
    description: The report is written in check mode too; it changes nothing on the hosts.
  diff_mode:
    support: none
    description: No diff is returned.
  platform:
    platforms: posix
    description: Runs on the controller.
author:
  - Flintmere developers
"""

EXAMPLES = r"""
- name: Write the fleet firmware report
  flintmere.fleet.fleet_report:
    hosts: "{{ groups['flintmere'] }}"
    dest: "{{ playbook_dir }}/flintmere-fleet"
"""

RETURN = r"""
files:
  description: The files written.
  type: list
  elements: str
  returned: always
hosts:
  description: The number of hosts in the report.
  type: int
  returned: always
counts:
  description: The hosts per state (failed, unreachable, not installed, unusable record, no record, update available, current).
  type: dict
  returned: always
"""
