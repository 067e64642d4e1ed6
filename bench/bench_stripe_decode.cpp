// Decoding one full page of paid-invoice events (100 envelopes of about 4.6 KB
// each, most of it keys that the records ignore) against parsing the same
// bytes alone with the reader's parser (simdjson's DOM) and with nlohmann, and
// the record walk over an already-parsed document. The decode's counters give
// the figure before the reader moved to simdjson (5.5 ms, 83 MB/s) and the
// target (0.5 ms).

#include "providers/StripeRecords.h"
#include "support/TestUtil.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using quillfen::PaidInvoiceEventListResponse;

QByteArray makePage() {
    const auto fixture = quillfen::test::readFile(
        QStringLiteral(QUILLFEN_FIXTURES "/stripe/events_invoice_payment_succeeded_2024-06-20.json"));
    if (!fixture)
        qFatal("missing fixture");
    const auto source = nlohmann::json::parse(fixture->begin(), fixture->end());
    nlohmann::json page = source;
    page["data"] = nlohmann::json::array();
    for (int i = 0; i < 100; ++i) {
        nlohmann::json event = source["data"][i % 2];
        const std::string n = std::to_string(1000 + i);
        event["id"] = "evt_1PqLm3Hk7Xz9Qw" + n + "Paid";
        event["created"] = event["created"].get<qint64>() - i * 3600;
        event["data"]["object"]["id"] = "in_1PqLm2Hk7Xz9Qw" + n + "Inv";
        event["data"]["object"]["charge"] = "ch_3PqLm2Hk7Xz9Qw" + n + "Chg";
        page["data"].push_back(std::move(event));
    }
    page["has_more"] = true;
    return QByteArray::fromStdString(page.dump());
}

const QByteArray &pageBytes() {
    static const QByteArray bytes = makePage();
    return bytes;
}

void BM_DecodePaidInvoicePage(benchmark::State &state) {
    const QByteArray &bytes = pageBytes();
    for (auto _ : state) {
        auto page = PaidInvoiceEventListResponse::fromBody(bytes);
        benchmark::DoNotOptimize(page);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["page_bytes"] = double(bytes.size());
    state.counters["before_us"] = 5500;
    state.counters["target_us"] = 500;
}
BENCHMARK(BM_DecodePaidInvoicePage)->Unit(benchmark::kMicrosecond);

void BM_SimdjsonParseOnly(benchmark::State &state) {
    const QByteArray &bytes = pageBytes();
    for (auto _ : state) {
        auto document = quillfen::json::read(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_SimdjsonParseOnly)->Unit(benchmark::kMicrosecond);

void BM_ParseOnly(benchmark::State &state) {
    const QByteArray &bytes = pageBytes();
    for (auto _ : state) {
        auto document = nlohmann::json::parse(bytes.begin(), bytes.end());
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMicrosecond);

void BM_RecordWalkOnly(benchmark::State &state) {
    const QByteArray &bytes = pageBytes();
    const auto document = quillfen::json::read(bytes);
    for (auto _ : state) {
        auto page = PaidInvoiceEventListResponse::decode(quillfen::json::Reader(document));
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_RecordWalkOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
