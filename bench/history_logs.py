# Caller logs of N sessions over M nodes, as the board writes them: 64-byte
# records, a separator between sessions.
import sys, datetime
n, nodes, base = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def rec(t): return (t[:62].ljust(62) + '\r\n').encode()
sep = rec('*' * 62)
outs = [open('%s%d' % (base, k + 1), 'wb') for k in range(nodes)]
for o in outs: o.write(sep)
day0 = datetime.date(2006, 1, 1)
bufs = [[] for _ in outs]
for i in range(n):
    day = day0 + datetime.timedelta(days=i // 137)
    minute = (i % 137) * 10
    d = day.strftime('%m-%d-%y')
    user = 'USER %d' % (i * 7919 % 5000)
    b = bufs[i % nodes]
    b.append(rec('%s (%02d:%02d) (1) %s (28800) --- ANYTOWN' % (d, minute // 60, minute % 60, user)))
    if i % 3: b.append(rec('      Batch Dnld: %d Bytes: %d Avg. CPS: 100' % (i % 3, (i % 3) * 1000)))
    if i % 2: b.append(rec('      Message Left: to ALL'))
    b.append(rec('%s (%02d:%02d) %s Off Normally' % (d, (minute + 9) // 60, (minute + 9) % 60, user)))
    b.append(sep)
    if len(b) > 20000:
        outs[i % nodes].write(b''.join(b)); b.clear()
for o, b in zip(outs, bufs): o.write(b''.join(b))
