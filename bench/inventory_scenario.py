#!/usr/bin/env python3
"""Writes a scenario for the test vendor library: ADAPTERS adapters with TYPES firmware types
each, every text field filled as a real library fills it. Usage: inventory_scenario.py
[ADAPTERS [TYPES]] > scenario.txt"""

import sys


def main():
    adapters = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    types = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    out = []
    for a in range(adapters):
        out.append("adapter Ethernet Converged Network Adapter X710-%d" % a)
        out.append("  location PCI bus %d, device 0, function %d" % (a // 4 + 1, a % 4))
        out.append("  slot %d" % (a // 4 + 1))
        out.append("  mac 3cfdfe%06x" % a)
        out.append("  pci_id 8086 1572 8086 %04x" % (a % 0x10000))
        out.append("  address 0 %d 0 %d" % ((a // 4 + 1) % 256, a % 4))
        for t in range(types):
            out.append("  fw 1.%d.%d 1.%d.%d fw_type_%02d_x710.bin Firmware type %d"
                       % (t, a % 100, t, a % 100 + 1, t, t))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
