// The backends ask the adapter for its shortest latency timer after an open
// (the answers to the loader's one-byte replies otherwise wait up to the
// chip's default 16 ms each), unless LinkSettings::lowLatency is off, to
// measure or to rule the request out.
#pragma once

// The D2XX timer asked for: the vendor library's documented minimum.
constexpr unsigned char kD2xxLatencyMs = 2;
