# The tree the recovery benchmarks pack: in OUT, 8 files of random bytes
# (stored) and 8 of word-like text (LH5), each 5/48 of SIZE_MIB MiB.
#   python3 bench/recovery_tree.py OUT SIZE_MIB
import os, random, sys
out, size = sys.argv[1], int(sys.argv[2])
MiB = 1 << 20
per = max(1, size * 5 // 48)  # 8 random files of 5/48 the size, 8 text files as large
rng = random.Random(1)
words = [w.encode() for w in "the of and a to in is you that it he was for on are as with his they at".split()]
for i in range(8):
    with open(os.path.join(out, f"random{i}.bin"), "wb") as f:
        f.write(os.urandom(per * MiB))
    with open(os.path.join(out, f"text{i}.txt"), "wb") as f:
        line = b" ".join(rng.choice(words) for _ in range(4000)) + b"\n"
        left = per * MiB
        while left > 0:
            chunk = (line * 64)[:left]
            f.write(chunk)
            left -= len(chunk)
            line = line[7:] + line[:7]
