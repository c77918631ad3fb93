// Writing an element grows with the number of its attributes, not with its
// square: a selection file of 100,000 attributes is written in a moment.
#include "os_common/xml/xmlHandlerElement.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void WriteElementWithAttributes(benchmark::State& state, bool duplicates)
{
    const auto count = static_cast<size_t>(state.range(0));
    Xml::XmlHandlerElement element("devices");
    for (size_t i = 0; i < count; ++i) {
        // With duplicates, every name comes twice and the second is dropped.
        const size_t name = duplicates ? i / 2 : i;
        element.CreateAttribute("a" + std::to_string(name), std::to_string(i));
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = element.ToString();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetComplexityN(state.range(0));
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_WriteDistinctAttributes(benchmark::State& state)
{
    WriteElementWithAttributes(state, false);
}

void BM_WriteDuplicateAttributes(benchmark::State& state)
{
    WriteElementWithAttributes(state, true);
}

void BM_WriteManyChildren(benchmark::State& state)
{
    Xml::XmlHandlerElement root("devices");
    for (int64_t i = 0; i < state.range(0); ++i) {
        Xml::XmlHandlerElement* device = root.CreateElement("device", std::string());
        device->CreateAttribute("id", std::to_string(i));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(root.ToString().size());
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_WriteDistinctAttributes)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
BENCHMARK(BM_WriteDuplicateAttributes)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
BENCHMARK(BM_WriteManyChildren)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
