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

constexpr std::int64_t kSmall = 1 << 20;
constexpr std::int64_t kLarge = 16 << 20;

// A distinct address for every index below 2^16 * 256 * 32 * 8.
std::string address_text(std::int64_t i) {
  const auto n = static_cast<std::uint32_t>(i);
  return sim::to_hex(n >> 16, 4) + ":" + sim::to_hex((n >> 8) & 0xFF, 2) + ":" +
         sim::to_hex((n >> 3) & 0x1F, 2) + "." + sim::to_hex(n & 7, 1);
}

std::string many_adapters_description(std::int64_t bytes) {
  std::string text = "flash-delay-ms: 0\n";
  for (std::int64_t i = 0; static_cast<std::int64_t>(text.size()) < bytes; ++i) {
    text += "[adapter]\nname: A\npci-id: 1 2 3 4\naddress: " + address_text(i) + "\n";
  }
  return text;
}

std::string many_firmware_description(std::int64_t bytes) {
  std::string text;
  for (std::int64_t i = 0; static_cast<std::int64_t>(text.size()) < bytes; ++i) {
    text += "[adapter]\nname: A\npci-id: 1 2 3 4\naddress: " + address_text(i) + "\n";
    for (int f = 0; f < 20; ++f) {
      const std::string n = std::to_string(f);
      text += "firmware: type " + n + " | 1.2.3 | image-" + n + ".img\n";
    }
  }
  return text;
}

std::string big_state(std::int64_t bytes) {
  std::string text = sim::format_state({});
  for (std::int64_t i = 0; static_cast<std::int64_t>(text.size()) < bytes; ++i) {
    text += address_text(i / 4) + " | type " + std::to_string(i % 4) + " | 1.2.3\n";
  }
  return text;
}

std::string many_adapters_report(std::int64_t bytes) {
  std::string xml = "<discovery-report format=\"1\">\n";
  for (std::int64_t i = 0; static_cast<std::int64_t>(xml.size()) < bytes; ++i) {
    xml += "<adapter address=\"" + address_text(i) + "\" pci-id=\"1:2:3:4\"/>\n";
  }
  return xml + "</discovery-report>\n";
}

std::string many_firmware_report(std::int64_t bytes) {
  std::string xml = "<discovery-report format=\"1\">\n";
  for (std::int64_t i = 0; static_cast<std::int64_t>(xml.size()) < bytes; ++i) {
    xml += "<adapter address=\"" + address_text(i) + "\" pci-id=\"1:2:3:4\">\n";
    for (int f = 0; f < 20; ++f) {
      const std::string n = std::to_string(f);
      xml += " <firmware type=\"t" + n + "\" image=\"i" + n +
             ".img\" installed=\"1.2.3\" available=\"1.2.4\" update=\"no\"/>\n";
    }
    xml += "</adapter>\n";
  }
  return xml + "</discovery-report>\n";
}

std::string many_attributes_report(std::int64_t bytes) {
  std::string xml = "<discovery-report format=\"1\"";
  for (std::int64_t i = 0; static_cast<std::int64_t>(xml.size()) < bytes; ++i) {
    xml += " a" + std::to_string(i) + "=\"\"";
  }
  return xml + "/>\n";
}

std::string big_image(std::int64_t bytes) {
  const std::string payload(static_cast<std::size_t>(bytes), 'x');
  return "FLINTMERE-SIM-IMAGE 1\ntype: NVM\nversion: 1.2.3\npayload-sha256: " +
         sim::sha256_hex(payload) + "\n\n" + payload;
}

void report_size(benchmark::State& state, const std::string& input) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
  state.counters["input_kb"] = static_cast<double>(input.size()) / 1024.0;
}

template <std::string (*Generate)(std::int64_t)>
void Description(benchmark::State& state) {
  const std::string input = Generate(state.range(0));
  for (auto _ : state) {
    sim::Description description;
    const sim::Status status = sim::parse_description(input, "adapters.txt", &description);
    if (!status.ok()) {
      state.SkipWithError(status.detail.c_str());
      break;
    }
    benchmark::DoNotOptimize(description);
  }
  report_size(state, input);
}

void State(benchmark::State& state) {
  const std::string input = big_state(state.range(0));
  for (auto _ : state) {
    sim::State parsed;
    const sim::Status status = sim::parse_state(input, "state.txt", &parsed);
    if (!status.ok()) {
      state.SkipWithError(status.detail.c_str());
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
  report_size(state, input);
}

template <std::string (*Generate)(std::int64_t)>
void Report(benchmark::State& state) {
  const std::string input = Generate(state.range(0));
  for (auto _ : state) {
    std::vector<sim::ReportAdapter> adapters;
    const sim::Status status = sim::read_report(input, "report.xml", &adapters);
    if (!status.ok()) {
      state.SkipWithError(status.detail.c_str());
      break;
    }
    benchmark::DoNotOptimize(adapters);
  }
  report_size(state, input);
}

void Image(benchmark::State& state) {
  const std::string input = big_image(state.range(0));
  for (auto _ : state) {
    sim::ImageHeader header;
    std::string problem;
    if (!sim::parse_image(input, &header, &problem)) {
      state.SkipWithError(problem.c_str());
      break;
    }
    benchmark::DoNotOptimize(header);
  }
  report_size(state, input);
}

// The byte sizes: about 1 MB and 16 MB each, and for the three shapes that were once
// quadratic also the sizes they were first measured at.
BENCHMARK(Description<many_adapters_description>)
    ->Name("Description/ManyAdapters")
    ->Arg(2800 * 1024)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Description<many_firmware_description>)
    ->Name("Description/ManyFirmwareLines")
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(State)->Name("State/ManyLines")->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(Report<many_adapters_report>)
    ->Name("Report/ManyAdapters")
    ->Arg(3000 * 1024)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Report<many_firmware_report>)
    ->Name("Report/ManyFirmware")
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Report<many_attributes_report>)
    ->Name("Report/ManyAttributesOnOneElement")
    ->Arg(650 * 1024)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Image)->Name("Image/Payload")->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
