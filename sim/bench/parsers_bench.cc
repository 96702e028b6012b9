// Parsing time of each file the library reads, on generated inputs of about 1 MB and 16 MB
// (the largest text file it accepts), shaped to stress the duplicate checks: many adapters,
// many firmware lines, many attributes on one element, a long state file. Run it with
// scripts/bench.sh; it is a measurement, not a test.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/description.h"
#include "sim/image.h"
#include "sim/report.h"
#include "sim/sha256.h"
#include "sim/state.h"
#include "sim/text.h"
#include "sim/xml.h"

namespace {

// Targets rather than exact sizes: the generators add whole records until the text reaches the
// target, so an input ends up slightly larger.
constexpr std::int64_t kSmall = 1 << 20;
constexpr std::int64_t kLarge = 16 << 20;

// A distinct address for every index below 2^16 * 256 * 32 * 8.
std::string AddressText(std::int64_t i) {
  // The fields take separate bits of the index: function 0 to 2, device 3 to 7, bus 8 to 15,
  // segment 16 to 31. Index 300 (0x12C) becomes bus 1, device 5, function 4.
  const auto n = static_cast<std::uint32_t>(i);
  return sim::ToHex(n >> 16, 4) + ":" + sim::ToHex((n >> 8) & 0xFF, 2) + ":" +
         sim::ToHex((n >> 3) & 0x1F, 2) + "." + sim::ToHex(n & 7, 1);
}

// Each adapter has just the three keys the parser requires, which packs the most adapters into the
// size. The delay line must come first, because the parser refuses it after an [adapter] line.
std::string ManyAdaptersDescription(std::int64_t bytes) {
  std::string text = "flash-delay-ms: 0\n";
  for (std::int64_t i = 0; static_cast<std::int64_t>(text.size()) < bytes; ++i) {
    text += "[adapter]\nname: A\npci-id: 1 2 3 4\naddress: " + AddressText(i) + "\n";
  }
  return text;
}

std::string ManyFirmwareDescription(std::int64_t bytes) {
  std::string text;
  for (std::int64_t i = 0; static_cast<std::int64_t>(text.size()) < bytes; ++i) {
    text += "[adapter]\nname: A\npci-id: 1 2 3 4\naddress: " + AddressText(i) + "\n";
    // Types and images differ within an adapter because the parser refuses repeats. It compares
    // each line with the earlier ones of the same adapter, up to 0 + 1 + ... + 19 = 190
    // comparisons.
    for (int f = 0; f < 20; ++f) {
      const std::string n = std::to_string(f);
      text += "firmware: type " + n + " | 1.2.3 | image-" + n + ".img\n";
    }
  }
  return text;
}

// Starts from the text of an empty state, so that the lines added here follow whatever opening the
// state format has.
std::string BigState(std::int64_t bytes) {
  std::string text = sim::FormatState({});
  for (std::int64_t i = 0; static_cast<std::int64_t>(text.size()) < bytes; ++i) {
    text += AddressText(i / 4) + " | type " + std::to_string(i % 4) + " | 1.2.3\n";
  }
  return text;
}

std::string ManyAdaptersReport(std::int64_t bytes) {
  std::string xml = "<discovery-report format=\"1\">\n";
  for (std::int64_t i = 0; static_cast<std::int64_t>(xml.size()) < bytes; ++i) {
    xml += "<adapter address=\"" + AddressText(i) + "\" pci-id=\"1:2:3:4\"/>\n";
  }
  return xml + "</discovery-report>\n";
}

// The size is tested once per adapter, so the text can pass the target by up to one adapter with
// its 20 firmware elements, plus the closing tag.
std::string ManyFirmwareReport(std::int64_t bytes) {
  std::string xml = "<discovery-report format=\"1\">\n";
  for (std::int64_t i = 0; static_cast<std::int64_t>(xml.size()) < bytes; ++i) {
    xml += "<adapter address=\"" + AddressText(i) + "\" pci-id=\"1:2:3:4\">\n";
    for (int f = 0; f < 20; ++f) {
      const std::string n = std::to_string(f);
      xml += " <firmware type=\"t" + n + "\" image=\"i" + n +
             ".img\" installed=\"1.2.3\" available=\"1.2.4\" update=\"no\"/>\n";
    }
    xml += "</adapter>\n";
  }
  return xml + "</discovery-report>\n";
}

// XML forbids two attributes of the same name on one element, so the names count up: a0, a1, a2.
// The report holds no adapters; the time goes into the root element alone.
std::string ManyAttributesReport(std::int64_t bytes) {
  std::string xml = "<discovery-report format=\"1\"";
  for (std::int64_t i = 0; static_cast<std::int64_t>(xml.size()) < bytes; ++i) {
    xml += " a" + std::to_string(i) + "=\"\"";
  }
  return xml + "/>\n";
}

// The digest is computed from the payload itself, so header and content agree. The target size
// applies to the payload, and the header lines come on top.
std::string BigImage(std::int64_t bytes) {
  const std::string payload(static_cast<std::size_t>(bytes), 'x');
  return "FLINTMERE-SIM-IMAGE 1\ntype: NVM\nversion: 1.2.3\npayload-sha256: " +
         sim::Sha256Hex(payload) + "\n\n" + payload;
}

void ReportSize(benchmark::State& state, const std::string& input) {
  // Uses the real length of the input, not the requested one, so that the throughput counts the
  // bytes actually handed to the parser.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
  state.counters["input_kb"] = static_cast<double>(input.size()) / 1024.0;
}

// The generator is a template argument, so each input shape becomes a benchmark function of its
// own that can be registered by name.
template <std::string (*Generate)(std::int64_t)>
void TimeDescription(benchmark::State& state) {
  // Built before the loop, so generating the text is not part of the measured time.
  const std::string input = Generate(state.range(0));
  for (auto _ : state) {
    sim::Description description;
    const sim::Status status = sim::ParseDescription(input, "adapters.txt", &description);
    if (!status.Ok()) {
      // A rejected input is reported as an error instead of a misleadingly short time.
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError(status.detail.c_str());
      break;
    }
    // Keeps the compiler from dropping the parse because its result is not used.
    benchmark::DoNotOptimize(description);
  }
  ReportSize(state, input);
}

void TimeState(benchmark::State& state) {
  const std::string input = BigState(state.range(0));
  for (auto _ : state) {
    sim::State parsed;
    const sim::Status status = sim::ParseState(input, "state.txt", &parsed);
    if (!status.Ok()) {
      state.SkipWithError(status.detail.c_str());
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
  ReportSize(state, input);
}

template <std::string (*Generate)(std::int64_t)>
void TimeReport(benchmark::State& state) {
  const std::string input = Generate(state.range(0));
  for (auto _ : state) {
    // A fresh vector per iteration keeps results from piling up; its destruction falls inside the
    // measured time.
    std::vector<sim::ReportAdapter> adapters;
    const sim::Status status = sim::ReadReport(input, "report.xml", &adapters);
    if (!status.Ok()) {
      state.SkipWithError(status.detail.c_str());
      break;
    }
    benchmark::DoNotOptimize(adapters);
  }
  ReportSize(state, input);
}

void TimeImage(benchmark::State& state) {
  const std::string input = BigImage(state.range(0));
  for (auto _ : state) {
    sim::ImageHeader header;
    std::string problem;
    if (!sim::ParseImage(input, &header, &problem)) {
      state.SkipWithError(problem.c_str());
      break;
    }
    benchmark::DoNotOptimize(header);
  }
  ReportSize(state, input);
}

// The byte sizes: about 1 MB and 16 MB each, and for the three shapes that were once
// quadratic also the sizes they were first measured at.
BENCHMARK(TimeDescription<ManyAdaptersDescription>)
    ->Name("Description/ManyAdapters")
    ->Arg(2800 * 1024)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TimeDescription<ManyFirmwareDescription>)
    ->Name("Description/ManyFirmwareLines")
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TimeState)
    ->Name("State/ManyLines")
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TimeReport<ManyAdaptersReport>)
    ->Name("Report/ManyAdapters")
    ->Arg(3000 * 1024)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TimeReport<ManyFirmwareReport>)
    ->Name("Report/ManyFirmware")
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TimeReport<ManyAttributesReport>)
    ->Name("Report/ManyAttributesOnOneElement")
    ->Arg(650 * 1024)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TimeImage)
    ->Name("Image/Payload")
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main. The registrations above run as
// static initializers, before main starts the benchmarks.
BENCHMARK_MAIN();
