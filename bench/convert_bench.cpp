// Microbenchmarks of jtconv's conversion loop: convert_buffer on a Japanese
// text in the fill size jtconv reads, into an output buffer large enough
// that nothing is written to any file. Bytes per second are input bytes.

#include "bench/bench_text.h"
#include "convert/code_convert.h"
#include "convert/options.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace convert;

namespace {

const bench_text::japanese& sample()
{
    static const bench_text::japanese text = bench_text::japanese_text(4 << 20);
    return text;
}

void run_convert(benchmark::State& state, bool from_sjis, uint16_t flags, int32_t width)
{
    const std::string& input = from_sjis ? sample().sjis : sample().euc;
    const std::string& expected = from_sjis ? sample().euc : sample().sjis;
    conversion_settings settings{from_sjis ? kc_sjis : kc_euc, from_sjis ? kc_euc : kc_sjis,
                                 flags, width};
    const size_t fill = static_cast<size_t>(state.range(0));
    // Room for the whole output, so that the stream never flushes (fd -1
    // would only record an error if it did).
    std::vector<char> space(input.size() * 3 + 2 * min_out_capacity);
    out_stream out;
    conversion_state conv;
    for (auto _ : state) {
        out_open(&out, -1, space.data(), space.size());
        start_conversion(&conv, settings);
        auto data = reinterpret_cast<const unsigned char*>(input.data());
        for (size_t at = 0; at < input.size(); at += fill) {
            size_t n = input.size() - at < fill ? input.size() - at : fill;
            convert_buffer(&conv, data + at, n, &out);
        }
        finish_conversion(&conv, &out);
        benchmark::DoNotOptimize(out.used);
        benchmark::ClobberMemory();
    }
    if (flags == 0 && width <= 0 && std::string(space.data(), out.used) != expected)
        state.SkipWithError("the output differs from the expected text");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // 4096: the default fill (judge_size); 256 KiB: a large one.
    for (int64_t fill : {int64_t{4096}, int64_t{256 * 1024}}) {
        benchmark::RegisterBenchmark("convert_buffer/sjis_crlf_to_euc_lf",
                                     [](benchmark::State& s) { run_convert(s, true, 0, 0); })
            ->Arg(fill);
        benchmark::RegisterBenchmark("convert_buffer/euc_lf_to_sjis_crlf",
                                     [](benchmark::State& s) { run_convert(s, false, 0, 0); })
            ->Arg(fill);
    }
    benchmark::RegisterBenchmark("convert_buffer/sjis_to_euc_clear_blank_width_72",
                                 [](benchmark::State& s) { run_convert(s, true, cf_clear_blank, 72); })
        ->Arg(4096);
    benchmark::RegisterBenchmark("convert_buffer/euc_to_sjis_lf_only",
                                 [](benchmark::State& s) { run_convert(s, false, cf_newline, 0); })
        ->Arg(4096);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
