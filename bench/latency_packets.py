"""What a baby station puts on the wire, read off the loopback of the bench's network namespace:
per RTP stream, its packets a frame, how long a frame takes to leave, its sizes and key frames,
its header extensions and marker bits, and how evenly its frames arrive against their RTP
timestamps (the variation a receiver's jitter estimate grows on). SRTP leaves the RTP header in
the clear; the payload and the sender reports' contents stay unread.

Used by latency_bench.py when BENCH_PACKETS is set (root, in the namespace)."""
import socket
import statistics
import struct
import threading
import time

ETH_P_ALL = 0x0003
PACKET_OUTGOING = 4


class Packets:
    def __init__(self):
        self.packets = []  # (ms, ssrc, pt, marker, seq, rtp timestamp, size, extension ids)
        self.running = True
        self._socket = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self._socket.bind(("lo", 0))
        self._socket.settimeout(0.2)
        threading.Thread(target=self._read, daemon=True).start()

    def clear(self):
        self.packets = []

    def _read(self):
        while self.running:
            try:
                frame, address = self._socket.recvfrom(65536)
            except socket.timeout:
                continue
            at = time.time() * 1000.0
            if address[2] == PACKET_OUTGOING:  # loopback shows each packet going out and coming in
                continue
            packet = self._rtp(frame)
            if packet:
                self.packets.append((at,) + packet)

    @staticmethod
    def _rtp(frame):
        if len(frame) < 14 + 20 + 8 + 12 or frame[12:14] != b"\x08\x00":
            return None
        ip = frame[14:]
        if ip[9] != 17:
            return None
        udp = ip[(ip[0] & 0x0F) * 4:]
        data = udp[8:]
        if len(data) < 12 or data[0] >> 6 != 2 or 192 <= data[1] <= 223:  # not RTP, or RTCP beside it
            return None
        payload_type = data[1] & 0x7F
        marker = data[1] >> 7
        seq, timestamp, ssrc = struct.unpack("!HII", data[2:12])
        extensions = ()
        offset = 12 + 4 * (data[0] & 0x0F)
        if data[0] & 0x10 and len(data) >= offset + 4:
            profile, words = struct.unpack("!HH", data[offset:offset + 4])
            body = data[offset + 4:offset + 4 + 4 * words]
            ids = []
            i = 0
            while i < len(body):
                if profile == 0xBEDE:
                    if body[i] == 0:
                        i += 1
                        continue
                    ids.append(body[i] >> 4)
                    i += 1 + (body[i] & 0x0F) + 1
                else:
                    if body[i] == 0:
                        i += 1
                        continue
                    if i + 1 >= len(body):
                        break
                    ids.append(body[i])
                    i += 2 + body[i + 1]
            extensions = tuple(ids)
        return ssrc, payload_type, marker, seq, timestamp, len(data), extensions

    def summary(self):
        """One line a stream."""
        streams = {}
        for packet in self.packets:
            streams.setdefault(packet[1], []).append(packet)
        lines = []
        for ssrc, packets in sorted(streams.items(), key=lambda item: -len(item[1])):
            if len(packets) < 20:
                continue
            pt = packets[0][2]
            frames = {}
            for at, _, _, marker, seq, timestamp, size, extensions in packets:
                frame = frames.setdefault(timestamp, {"first": at, "last": at, "size": 0, "packets": 0,
                                                      "markers": 0})
                frame["last"] = at
                frame["size"] += size
                frame["packets"] += 1
                frame["markers"] += marker
            ordered = sorted(frames.items(), key=lambda item: item[1]["first"])
            # Sound comes in 20 ms packets, one a frame; anything else is picture (or its repairs).
            gaps = [b["first"] - a["first"] for (_, a), (_, b) in zip(ordered, ordered[1:])]
            sound = len(ordered) == len(packets) and 19 < statistics.median(gaps) < 21
            rate = 48.0 if sound else 90.0  # RTP units a millisecond
            sizes = [f["size"] for _, f in ordered]
            spreads = [f["last"] - f["first"] for _, f in ordered]
            # How each frame's completion moves against its RTP timestamp, from one frame to the next.
            variation = []
            for (t0, a), (t1, b) in zip(ordered, ordered[1:]):
                variation.append((b["last"] - a["last"]) - ((t1 - t0) & 0xFFFFFFFF) / rate)
            big = sorted(sizes)[-3:]
            extension_ids = sorted({e for p in packets for e in p[7]})
            lines.append(
                f"ssrc {ssrc:08x} pt {pt}: {len(packets)} packets, {len(ordered)} frames; "
                f"{statistics.mean(f['packets'] for _, f in ordered):.2f} packets a frame (max "
                f"{max(f['packets'] for _, f in ordered)}), size median {statistics.median(sizes):.0f} B, "
                f"largest {big} B; a frame leaves over median {statistics.median(spreads):.2f} ms, max "
                f"{max(spreads):.1f}; frames apart median {statistics.median(gaps):.1f} ms; "
                f"completion against timestamps: mean |d| {statistics.mean(abs(v) for v in variation):.2f} ms, "
                f"sd {statistics.pstdev(variation):.2f} ms; markers {sum(f['markers'] for _, f in ordered)}; "
                f"extensions {extension_ids}")
        return lines
