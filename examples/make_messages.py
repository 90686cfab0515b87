#!/usr/bin/env python3
"""Writes the example message bases: netmail/1.msg .. 16.msg and personal/1.msg.

Each file is a stored *.MSG message: a 190-byte header (names, subject, date, addresses,
attributes; 16-bit numbers least significant byte first), then the text with its control lines,
ended by a NUL. Run it from examples/ to make the files again; they are kept in the tree so
that `make demo` needs nothing but the program.
"""
import os
import struct

# Attribute bits of the stored header.
PVT, CRA, RCV, SNT, ATT, TRN, ORP, KS, LOC = 1, 2, 4, 8, 16, 32, 64, 128, 256


def addr(text):
    zone, rest = text.split(':')
    net, rest = rest.split('/')
    node, _, point = rest.partition('.')
    return int(zone), int(net), int(node), int(point or 0)


def msg(frm, fa, to, ta, subject, date, attr, body, msgid):
    fz, fn, fnode, fp = addr(fa)
    tz, tn, tnode, tp = addr(ta)
    head = bytearray(190)

    def put(off, size, text):
        data = text.encode('latin-1')[:size]
        head[off:off + len(data)] = data

    put(0, 36, frm)
    put(36, 36, to)
    put(72, 72, subject)
    put(144, 20, date)
    struct.pack_into('<HHHHHH', head, 166, tnode, fnode, 0, fn, tn, tz)
    struct.pack_into('<HHH', head, 178, fz, tp, fp)
    struct.pack_into('<H', head, 186, attr)
    lines = ['\x01INTL %d:%d/%d %d:%d/%d' % (tz, tn, tnode, fz, fn, fnode)]
    if fp:
        lines.append('\x01FMPT %d' % fp)
    if tp:
        lines.append('\x01TOPT %d' % tp)
    lines.append('\x01MSGID: %s %08x' % (fa, msgid))
    lines.append('\x01PID: ExampleEditor 1.0')
    lines += body.split('\n')
    lines.append('--- ExampleEditor 1.0')
    lines.append(' * Origin: %s (%s)' % ('An example point' if fp else 'An example node', fa))
    text = '\r'.join(lines) + '\r'
    return bytes(head) + text.encode('latin-1') + b'\0'


NETMAIL = [
    # from, from address, to, to address, subject, date, attributes, body
    ('Ann Writer', '2:5020/7', 'Vadim Sysop', '2:5020/1000', 'Meeting on Saturday',
     '12 Dec 26  18:04:11', PVT | RCV, 'Hi Vadim,\n\nare we still meeting on Saturday?\n\nAnn'),
    ('Bob Poster', '21:1/5', 'Vadim Sysop', '21:1/100', 'Othernet hub change',
     '13 Dec 26  09:30:00', PVT, 'Hello,\n\nthe zone 21 hub moves to 21:1/2 next week.'),
    ('Carl Reader', '2:5020/1000.1', 'vadim sysop', '2:5020/1000', 'Point setup works',
     '14 Dec 26  22:15:42', PVT | LOC,
     'Vadim,\n\nmy point is up and polling. Thanks for the help!'),
    ('Dora Nettle', '2:463/88', 'John Doe', '2:5020/1000', 'Are you there?',
     '15 Dec 26  07:55:01', PVT, 'John,\n\nI got this address from an old list. Still here?'),
    ('Ann Writer', '2:5020/7', 'Report', '2:5020/1000', 'Send me the weekly report',
     '15 Dec 26  12:00:00', PVT, 'Please send the report.'),
    ('Eve Crash', '2:5020/7', 'Frank Far', '2:5030/1', 'Urgent: link down',
     '16 Dec 26  03:10:00', PVT | CRA | KS, 'Frank,\n\nour link is down, please call.'),
    ('Gus Old', '2:5020/7', 'Hugo Gone', '2:5030/2', 'Old news',
     '01 Mar 20  10:00:00', PVT | SNT, 'This was sent long ago.'),
    ('Ivy Slow', '2:5020/7', 'Jack Waiting', '2:5030/3', 'Still waiting',
     '02 Mar 20  10:00:00', PVT, 'This one never left.'),
    ('Ann Writer', '2:5020/7', 'Kate Transit', '2:5030/4', 'Plain transit mail',
     '16 Dec 26  11:11:11', PVT, 'Just passing through.'),
    ('Vadim Sysop', '2:5020/1000', 'Leo Friend', '2:463/1', 'Greetings from 5020',
     '16 Dec 26  20:20:20', PVT | LOC, 'Hi Leo,\n\nall is well here.\n\nVadim'),
    ('Mia Crash', '2:463/88', 'Vadim Sysop', '2:5020/1000', 'Please call me',
     '17 Dec 26  08:00:00', PVT | CRA, 'Vadim,\n\ncall me when you read this.'),
    ('Nick Lost', '21:1/5', 'Olga Unknown', '21:1/100', 'Hello Olga',
     '17 Dec 26  09:00:00', PVT, 'Olga, do you remember me?'),
    # Mail we wrote to nodes of our own net: the nodelist decides where it goes.
    ('Vadim Sysop', '2:5020/1000', 'Paul Underhub', '2:5020/201', 'Via the hub',
     '18 Dec 26  10:00:00', PVT | LOC, 'Paul,\n\nthis goes to you through your hub.\n\nVadim'),
    ('Vadim Sysop', '2:5020/1000', 'Rita Underhub', '2:5020/202', 'Also via the hub',
     '18 Dec 26  10:05:00', PVT | LOC, 'Rita,\n\nthis one travels with the message for Paul.'),
    ('Vadim Sysop', '2:5020/1000', 'Ann Writer', '2:5020/7', 'Saturday: yes',
     '18 Dec 26  10:10:00', PVT | CRA | LOC, 'Ann,\n\nyes, Saturday as planned.\n\nVadim'),
    ('Vadim Sysop', '2:5020/1000', 'Sam Nowhere', '2:5020/999', 'Are you listed?',
     '18 Dec 26  10:15:00', PVT | LOC, 'Sam,\n\nyour node is not in the nodelist.'),
]

PERSONAL = [
    ('Ann Writer', '2:5020/7', 'Vadim Sysop', '2:5020/1000', 'Welcome to the personal base',
     '01 Dec 26  10:00:00', PVT | RCV, 'Messages for you are moved here.'),
]


def write(directory, messages):
    os.makedirs(directory, exist_ok=True)
    for n, m in enumerate(messages, 1):
        with open(os.path.join(directory, '%d.msg' % n), 'wb') as f:
            f.write(msg(*m, msgid=0x5E000000 + n))


if __name__ == '__main__':
    write('netmail', NETMAIL)
    write('personal', PERSONAL)
