// Benchmark (figures only): the time the stub takes to decode a packed
// program's image, run natively on the real payload with the stub's decoder
// (its hand-written code, stub_decode.h, where the host is x86-64) and with
// the C decoder (cm_decode.h), each with the call transform undone, against
// zlib's inflate of the same image compressed at level 9, alternating in
// one run.
// Usage: packer_bench PACKED.exe [ROUNDS]. Single-threaded.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/packer/cm_encode.h"
#include "tools/packer/pe_pack.h"
#ifdef PACKER_BENCH_STUB
#include "tools/packer/stub_decode.h"
#endif

namespace {

// Works on its own copy, so sorting leaves the caller's order alone. It takes the element at size
// / 2: index 15 of 31 values, or the upper of the two middle ones for an even count.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads a monotonic clock, so a change of the system time during a round cannot distort the
// figure.
template <typename Work>
double milliseconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: packer_bench PACKED.exe [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 31;
    std::vector<uint8_t> file;
    if (FILE* in = std::fopen(argv[1], "rb")) {
        int c;
        while ((c = std::fgetc(in)) != EOF) file.push_back(static_cast<uint8_t>(c));
        std::fclose(in);
    }
    std::vector<uint8_t> payload, image;
    uint32_t size = 0;
    std::string error;
    if (!pe_payload(file, &payload, &size, &error) || !pe_unpack(file, &image, &error)) {
        std::fprintf(stderr, "packer_bench: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    image.resize(size);
    uLongf deflated_size = compressBound(size);
    std::vector<uint8_t> deflated(deflated_size);
    compress2(deflated.data(), &deflated_size, image.data(), size, 9);

    std::vector<uint8_t> out(size), stub_out(size), inflated(size);
    std::vector<double> ours, stub, zlib;
    for (int round = 0; round < rounds; ++round) {
        // The model's memory freshly zeroed each time, as the stub allocates it.
        ours.push_back(milliseconds([&] {
            const CmMemory memory = cm_memory_new();
            cm_decode(payload.data(), static_cast<uint32_t>(payload.size()), out.data(), size, memory.get());
            cm_image_addresses(out.data(), size, 0);
        }));
#ifdef PACKER_BENCH_STUB
        stub.push_back(milliseconds([&] {
            const CmMemory memory = cm_memory_new();
            stub_decode(payload.data(), static_cast<uint32_t>(payload.size()), stub_out.data(), size, memory.get());
            stub_image_addresses(stub_out.data(), size, 0);
        }));
#else
        stub_out = out;
#endif
        zlib.push_back(milliseconds([&] {
            uLongf n = size;
            uncompress(inflated.data(), &n, deflated.data(), deflated_size);
        }));
    }
    if (out != image || stub_out != image || inflated != image) {
        std::fprintf(stderr, "packer_bench: a decoder did not give the image back\n");
        return 1;
    }
    const double mine = median(ours), theirs = median(zlib);
    std::printf("packer_bench: the %u-byte image of %s: cm_decode %.2f ms (%.0f MB/s out); zlib inflate of it "
                "(level 9, %lu bytes) %.2f ms; ratio %.1f; median of %d rounds\n",
                size, argv[1], mine, size / mine / 1000, static_cast<unsigned long>(deflated_size), theirs,
                mine / theirs, rounds);
    if (!stub.empty())
        std::printf("packer_bench: the stub's decoder (hand-written parts) %.2f ms, %.2f of the C decoder's\n",
                    median(stub), median(stub) / mine);
    return 0;
}
