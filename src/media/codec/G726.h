// The cameras' G.726: 16 kbit/s, the first sample in a byte's top bits, every block of 60 ms coded from a fresh
// state. PCM is 16-bit mono at 8000 Hz in host byte order. Any number of threads may call at once.
#pragma once

#include <cstddef>

constexpr size_t kG726BlockBytes = 120;
constexpr size_t kG726PcmBytes = 960;

extern "C" {

// Reads kG726PcmBytes and writes kG726BlockBytes.
void g726_Encode(const void* pcm, char* out);

// Reads kG726BlockBytes and writes kG726PcmBytes.
void g726_Decode(const char* in, char* pcm);
}
