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

// The whole text through convert_buffer in pieces of fill bytes, into out.
std::string convert_all(const conversion_settings& settings, const std::string& input,
                        size_t fill, std::vector<char>& space)
{
    out_stream out;
    out_open(&out, -1, space.data(), space.size());
    conversion_state conv;
    start_conversion(&conv, settings);
    auto data = reinterpret_cast<const unsigned char*>(input.data());
    for (size_t at = 0; at < input.size(); at += fill) {
        size_t n = input.size() - at < fill ? input.size() - at : fill;
        convert_buffer(&conv, data + at, n, &out);
    }
    finish_conversion(&conv, &out);
    return std::string(space.data(), out.used);
}

// The sample in a code: Shift-JIS and EUC as made, UTF-8 and JIS made from
// the EUC by the converter itself.
const std::string& text_in(kanji_code code)
{
    static std::string utf8;
    static std::string jis;
    if (code == kc_sjis)
        return sample().sjis;
    if (code == kc_euc)
        return sample().euc;
    std::string& made = code == kc_utf8 ? utf8 : jis;
    if (made.empty()) {
        std::vector<char> space(sample().euc.size() * most_out_per_byte + 2 * min_out_capacity);
        made = convert_all(conversion_settings{kc_euc, code, 0, 0}, sample().euc, 1 << 20, space);
    }
    return made;
}

void run_convert(benchmark::State& state, kanji_code in, kanji_code out, uint16_t flags,
                 int32_t width)
{
    const std::string& input = text_in(in);
    conversion_settings settings{in, out, flags, width};
    const size_t fill = static_cast<size_t>(state.range(0));
    // Room for the whole output, so that the stream never flushes (fd -1
    // would only record an error if it did).
    std::vector<char> space(input.size() * most_out_per_byte + 2 * min_out_capacity);
    std::string written;
    for (auto _ : state) {
        written = convert_all(settings, input, fill, space);
        benchmark::DoNotOptimize(written.data());
        benchmark::ClobberMemory();
    }
    // Shift-JIS keeps CR LF; the other texts are made with LF.
    if (flags == 0 && width <= 0 && out != kc_sjis && written != text_in(out))
        state.SkipWithError("the output differs from the expected text");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

} // namespace

int main(int argc, char** argv)
{
    struct direction {
        const char* name;
        kanji_code in;
        kanji_code out;
    };
    const direction directions[] = {
        {"sjis_crlf_to_euc_lf", kc_sjis, kc_euc}, {"euc_lf_to_sjis_crlf", kc_euc, kc_sjis},
        {"sjis_to_utf8", kc_sjis, kc_utf8},       {"utf8_to_sjis", kc_utf8, kc_sjis},
        {"euc_to_utf8", kc_euc, kc_utf8},         {"utf8_to_euc", kc_utf8, kc_euc},
        {"jis_to_sjis", kc_jis, kc_sjis},         {"sjis_to_jis", kc_sjis, kc_jis},
        {"jis_to_euc", kc_jis, kc_euc},           {"euc_to_jis", kc_euc, kc_jis},
        {"jis_to_utf8", kc_jis, kc_utf8},         {"utf8_to_jis", kc_utf8, kc_jis},
    };
    // 4096: the default fill (judge_size); 256 KiB: a large one.
    for (const direction& d : directions) {
        for (int64_t fill : {int64_t{4096}, int64_t{256 * 1024}}) {
            benchmark::RegisterBenchmark((std::string("convert_buffer/") + d.name).c_str(),
                                         [d](benchmark::State& s) { run_convert(s, d.in, d.out, 0, 0); })
                ->Arg(fill);
        }
    }
    benchmark::RegisterBenchmark("convert_buffer/sjis_to_euc_clear_blank_width_72",
                                 [](benchmark::State& s) {
                                     run_convert(s, kc_sjis, kc_euc, cf_clear_blank, 72);
                                 })
        ->Arg(4096);
    benchmark::RegisterBenchmark("convert_buffer/euc_to_sjis_lf_only",
                                 [](benchmark::State& s) {
                                     run_convert(s, kc_euc, kc_sjis, cf_newline, 0);
                                 })
        ->Arg(4096);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
