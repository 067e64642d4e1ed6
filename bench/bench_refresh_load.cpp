// One full refresh under load, and the start-up that follows it, at 10,000,
// 100,000 and 300,000 events (the benchmark's argument).
//
// Ten enabled Stripe accounts, each with nine tenths of its share in paid
// invoices and one tenth in standalone charges in the 30-day window (envelopes
// in Stripe's full shape, about 4.6 KB each; every customer has an e-mail
// address, a name and a line description of its own), are served by the
// loopback fake server with 20 ms of delay per request; the server runs on a
// thread of its own so that its page building does not share the engine's
// thread. The refresh must load every event and its totals must equal the
// fixture's own sums. In the same run a plain Qt client then asks for the very
// same pages over the same connections (one QNetworkAccessManager, its six
// connections per host), each account's chains of pages side by side and each
// chain one page after another, reading each body whole and nothing more; the
// refresh reports its wall time per that client's (wall_per_plain_qt), CPU
// time per event and the peak resident memory. The start-up then reads the
// resulting feed.json in a fresh process, which reports its own time and peak
// memory and the longest stall of its event loop. Each figure stands beside its
// target.
//
//   bench_refresh_load [--benchmark_filter=...]

#include "engine/Clock.h"
#include "engine/EventNotifier.h"
#include "engine/RevenueEngine.h"
#include "model/MemoryCredentialStore.h"
#include "model/Storage.h"
#include "providers/HttpSession.h"
#include "support/FakeServer.h"
#include "support/StripeBook.h"
#include "support/TestUtil.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>

namespace {

using namespace quillfen;
using namespace quillfen::test;

constexpr int accountCount = 10;
constexpr int pageSize = 100;

// How many of each an account serves for a count of events over all accounts.
struct Scale {
    int invoicesPerAccount = 9'000;
    int chargesPerAccount = 1'000;

    static Scale of(qint64 events) {
        const int perAccount = int(events / accountCount);
        return {perAccount - perAccount / 10, perAccount / 10};
    }
    qint64 events() const { return qint64(accountCount) * (invoicesPerAccount + chargesPerAccount); }
};
constexpr std::chrono::milliseconds requestDelay(20);
// The events lie within the last 29 days, inside both the refresh window and
// the dashboard's 30-day range.
constexpr qint64 spanSeconds = 29 * 86'400;

const QDateTime now = QDateTime::fromSecsSinceEpoch(1718884800, Qt::UTC); // 2024-06-20T12:00:00Z

Calendar berlin() {
    return Calendar(QTimeZone(QByteArrayLiteral("Europe/Berlin")), Qt::Monday);
}

double seconds(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

double threadCpuSeconds() {
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return double(spec.tv_sec) + double(spec.tv_nsec) / 1e9;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto tv = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return tv(usage.ru_utime) + tv(usage.ru_stime);
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// A field of /proc/self/status in megabytes. A child started by fork and exec
// inherits its parent's ru_maxrss, so the start-up's own peak is VmHWM.
double statusMegabytes(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// One account's fixture, computed from the index rather than stored, so that
// the server holds no copy of the 100,000 events.
struct Fixture {
    Scale scale;

    static qint64 invoiceCents(int account, int i) {
        return 500 + (qint64(i) * 7919 + account * 104729) % 20000;
    }
    static bool invoiceIsNew(int i) { return i % 7 == 0; }
    qint64 invoiceCreated(int i) const {
        return now.toSecsSinceEpoch() - 60 - qint64(i) * spanSeconds / scale.invoicesPerAccount;
    }
    static qint64 chargeCents(int account, int j) { return 300 + (qint64(j) * 6151 + account * 31) % 9000; }
    qint64 chargeCreated(int j) const {
        return now.toSecsSinceEpoch() - 90 - qint64(j) * spanSeconds / scale.chargesPerAccount;
    }

    // The fixture's own sums over every account, in cents.
    std::pair<qint64, qint64> newAndRecurringCents() const {
        qint64 newCents = 0;
        qint64 recurringCents = 0;
        for (int a = 0; a < accountCount; ++a) {
            for (int i = 0; i < scale.invoicesPerAccount; ++i)
                (invoiceIsNew(i) ? newCents : recurringCents) += invoiceCents(a, i);
            for (int j = 0; j < scale.chargesPerAccount; ++j)
                newCents += chargeCents(a, j);
        }
        return {newCents, recurringCents};
    }
};

// An envelope of the fixture's full shape with holes for the values that
// change per event, filled by plain concatenation.
class Template {
public:
    // The holes point into `envelope`, which is changed in place.
    Template(json::OrderedJson &envelope, const QList<std::pair<json::OrderedJson *, QByteArray>> &holes) {
        for (const auto &[slot, name] : holes)
            *slot = ("@" + name + "@").toStdString();
        QByteArray text = QByteArray::fromStdString(envelope.dump());
        qsizetype at = 0;
        while (true) {
            const qsizetype open = text.indexOf("\"@", at);
            if (open < 0)
                break;
            const qsizetype close = text.indexOf("@\"", open + 2);
            pieces_.append(text.mid(at, open - at));
            names_.append(text.mid(open + 2, close - open - 2));
            at = close + 2;
        }
        pieces_.append(text.mid(at));
    }

    // Values go in raw: numbers as digits, texts with their quotes.
    QByteArray fill(const QHash<QByteArray, QByteArray> &values) const {
        QByteArray out;
        out.reserve(pieces_.size() * 256);
        for (qsizetype i = 0; i < names_.size(); ++i)
            out += pieces_.at(i) + values.value(names_.at(i));
        out += pieces_.last();
        return out;
    }

private:
    QList<QByteArray> pieces_;
    QList<QByteArray> names_;
};

json::OrderedJson fixtureDocument(const char *name) {
    const auto bytes = readFile(QStringLiteral(QUILLFEN_FIXTURES "/stripe/") + QString::fromLatin1(name));
    if (!bytes)
        qFatal("missing fixture %s", name);
    return json::OrderedJson::parse(bytes->toStdString());
}

QByteArray quoted(const QByteArray &text) {
    return '"' + text + '"';
}

// The fake Stripe of all ten accounts: pages built on request from the fixture.
class LoadedStripe {
public:
    explicit LoadedStripe(Fixture fixture)
        : fixture_(fixture), invoice_(invoiceTemplate()), charge_(chargeTemplate()) {}

    FakeReply answer(const RecordedRequest &request) const {
        const QByteArray basic = request.header("Authorization").value_or(QByteArray()).mid(6);
        const QByteArray key = QByteArray::fromBase64(basic).chopped(1); // "<key>:"
        const int account = key.mid(key.lastIndexOf('_') + 1).toInt();
        const QString type = request.queryValue("type").value_or(QString());
        int total = 0;
        if (type == paidType)
            total = fixture_.scale.invoicesPerAccount;
        else if (type == chargeType)
            total = fixture_.scale.chargesPerAccount;
        int first = 0;
        if (const auto cursor = request.queryValue("starting_after"))
            first = cursor->section(u'_', -1).toInt() + 1;
        const int last = std::min(total, first + pageSize);

        QByteArray body = R"({"object":"list","data":[)";
        for (int i = first; i < last; ++i) {
            if (i > first)
                body += ',';
            body += type == paidType ? invoiceEvent(account, i) : chargeEvent(account, i);
        }
        body += R"(],"has_more":)";
        body += last < total ? "true" : "false";
        body += R"(,"url":"/v1/events"})";
        FakeReply reply = FakeReply::json(200, body);
        reply.delay = requestDelay;
        return reply;
    }

private:
    static Template invoiceTemplate() {
        json::OrderedJson event =
            fixtureDocument("events_invoice_payment_succeeded_2024-06-20.json")["data"][0];
        json::OrderedJson &object = event["data"]["object"];
        object["currency"] = "usd";
        return Template(event, {{&event["id"], "event"},
                                {&event["created"], "created"},
                                {&object["id"], "invoice"},
                                {&object["amount_paid"], "amount"},
                                {&object["amount_due"], "amount"},
                                {&object["billing_reason"], "reason"},
                                {&object["charge"], "charge"},
                                {&object["customer_email"], "email"},
                                {&object["customer_name"], "name"},
                                {&object["lines"]["data"][0]["description"], "line"}});
    }
    static Template chargeTemplate() {
        json::OrderedJson object = fixtureDocument("charges_2024-06-20.json")["data"][1];
        object["currency"] = "usd";
        object["invoice"] = nullptr;
        json::OrderedJson event = envelope(chargeType, "evt", 0, object);
        json::OrderedJson &inner = event["data"]["object"];
        return Template(event, {{&event["id"], "event"},
                                {&event["created"], "created"},
                                {&inner["id"], "charge"},
                                {&inner["amount"], "amount"},
                                {&inner["amount_captured"], "amount"},
                                {&inner["created"], "created"},
                                {&inner["payment_intent"], "intent"},
                                {&inner["description"], "description"},
                                {&inner["billing_details"]["email"], "email"},
                                {&inner["billing_details"]["name"], "name"}});
    }

    QByteArray invoiceEvent(int account, int i) const {
        const QByteArray n = QByteArray::number(account) + '_' + QByteArray::number(i);
        // One customer per invoice: a month's window holds each subscriber once.
        return invoice_.fill({{"event", quoted("evt_in_" + n)},
                              {"created", QByteArray::number(fixture_.invoiceCreated(i))},
                              {"invoice", quoted("in_" + n)},
                              {"amount", QByteArray::number(Fixture::invoiceCents(account, i))},
                              {"reason", Fixture::invoiceIsNew(i) ? quoted("subscription_create")
                                                                  : quoted("subscription_cycle")},
                              {"charge", quoted("ch_in_" + n)},
                              {"email", quoted("subscriber." + n + "@example.com")},
                              {"name", quoted("Subscriber " + n)},
                              {"line", quoted("1 \u00d7 Plan " + QByteArray::number(i % 12) + " for " + n)}});
    }
    QByteArray chargeEvent(int account, int j) const {
        const QByteArray n = QByteArray::number(account) + '_' + QByteArray::number(j);
        return charge_.fill({{"event", quoted("evt_ch_" + n)},
                             {"created", QByteArray::number(fixture_.chargeCreated(j))},
                             {"charge", quoted("ch_" + n)},
                             {"amount", QByteArray::number(Fixture::chargeCents(account, j))},
                             {"intent", quoted("pi_" + n)},
                             {"description", quoted("Order " + n)},
                             {"email", quoted("buyer." + n + "@example.com")},
                             {"name", quoted("Buyer " + n)}});
    }

    Fixture fixture_;
    Template invoice_;
    Template charge_;
};

// The fake server on a thread of its own; everything it holds is touched only there.
class ServerThread {
public:
    explicit ServerThread(Fixture fixture) {
        thread_.start();
        context_.moveToThread(&thread_);
        run([this, fixture] {
            server_ = std::make_unique<FakeServer>();
            auto stripe = std::make_shared<LoadedStripe>(fixture);
            server_->on("GET", stripeEventsPath,
                        [stripe](const RecordedRequest &request) { return stripe->answer(request); });
            baseUrl_ = server_->baseUrl();
        });
    }
    ~ServerThread() {
        QThread *home = QThread::currentThread();
        run([this, home] {
            server_.reset();
            context_.moveToThread(home);
        });
        thread_.quit();
        thread_.wait();
    }
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    QUrl baseUrl() const { return baseUrl_; }

    template <typename F> std::invoke_result_t<F> run(F work) {
        using Result = decltype(work());
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(
                &context_, [&] { result = work(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    double cpuSeconds() {
        return run([] { return threadCpuSeconds(); });
    }
    QList<RecordedRequest> requests() {
        return run([this] { return server_->requests(); });
    }
    int connections() {
        return run([this] { return server_->connectionCount(); });
    }

private:
    QThread thread_;
    QObject context_;
    std::unique_ptr<FakeServer> server_;
    QUrl baseUrl_;
};

class NoNotifier : public EventNotifier {
public:
    void requestAuthorizationIfNeeded() override {}
    void notify(const QList<PaymentEvent> &) override {}
};

// The accounts and the data folder of each scale's refresh, kept for its start-up.
struct LoadedFolder {
    QTemporaryDir dir;
    QList<Account> accounts;
};

LoadedFolder &folder(qint64 events) {
    static std::map<qint64, std::unique_ptr<LoadedFolder>> loaded;
    auto &slot = loaded[events];
    if (!slot)
        slot = std::make_unique<LoadedFolder>();
    return *slot;
}

// The plain client: the refresh's own requests again, with its headers, through
// one QNetworkAccessManager. A chain is one account's requests of one type in
// the order they were made, each sent once the one before it is read; the
// chains run side by side as the refresh's do (all of one account's follow-up
// lists after its payments is where the refresh waits longer; the client does
// not, which favours it).
double plainQtWall(const QUrl &base, const QList<RecordedRequest> &requests) {
    QList<QList<const RecordedRequest *>> chains;
    QHash<QByteArray, qsizetype> chainOf;
    for (const RecordedRequest &request : requests) {
        const QByteArray key = request.header("Authorization").value_or(QByteArray()) + ' ' +
                               request.queryValue("type").value_or(QString()).toUtf8();
        auto found = chainOf.constFind(key);
        if (found == chainOf.cend()) {
            found = chainOf.insert(key, chains.size());
            chains.append(QList<const RecordedRequest *>());
        }
        chains[*found].append(&request);
    }
    QNetworkAccessManager manager;
    QEventLoop loop;
    qsizetype running = chains.size();
    qint64 bytes = 0;
    std::function<void(qsizetype, qsizetype)> send = [&](qsizetype chain, qsizetype at) {
        if (at == chains[chain].size()) {
            if (--running == 0)
                loop.quit();
            return;
        }
        const RecordedRequest &recorded = *chains[chain][at];
        QNetworkRequest request(base.resolved(QUrl::fromEncoded(recorded.target)));
        for (const auto &[name, value] : recorded.headers)
            if (name.compare("Host", Qt::CaseInsensitive) != 0 &&
                name.compare("Connection", Qt::CaseInsensitive) != 0 &&
                name.compare("Accept-Encoding", Qt::CaseInsensitive) != 0)
                request.setRawHeader(name, value);
        QNetworkReply *reply = manager.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, chain, at] {
            bytes += reply->readAll().size();
            reply->deleteLater();
            send(chain, at + 1);
        });
    };
    const auto started = std::chrono::steady_clock::now();
    for (qsizetype chain = 0; chain < chains.size(); ++chain)
        send(chain, 0);
    if (running > 0)
        loop.exec();
    return bytes > 0 ? seconds(std::chrono::steady_clock::now() - started) : 0;
}

// The longest chain of requests that one account must make one after another:
// its invoice pages run beside its charge and invoice-payment pages, and the
// cancellations, failures and refunds follow one by one.
int longestSequentialPages(const QList<RecordedRequest> &requests) {
    QHash<QByteArray, QHash<QString, int>> pages; // authorization, type -> count
    for (const RecordedRequest &request : requests)
        ++pages[request.header("Authorization").value_or(QByteArray())]
               [request.queryValue("type").value_or(QString())];
    int longest = 0;
    for (const auto &byType : std::as_const(pages)) {
        const int beside =
            std::max({byType.value(paidType), byType.value(chargeType), byType.value(invoicePaymentType)});
        const int after = byType.value(cancelType) + byType.value(failedType) + byType.value(refundType);
        longest = std::max(longest, beside + after);
    }
    return longest;
}

void BM_FullRefresh(benchmark::State &state) {
    const Fixture fixture{Scale::of(state.range(0))};
    for (auto _ : state) {
        LoadedFolder &data = folder(fixture.scale.events());
        ServerThread server(fixture);
        MemoryCredentialStore credentials;
        Storage storage(data.dir.path(), &credentials);
        HttpSession http;
        ManualClock clock(now, berlin());
        NoNotifier notifier;
        ProviderEndpoints endpoints;
        endpoints.stripeApi = server.baseUrl();

        data.accounts.clear();
        for (int a = 0; a < accountCount; ++a)
            data.accounts.append(
                stripeAccount(QStringLiteral("Shop %1").arg(a), QStringLiteral("rk_test_bench_%1").arg(a)));
        if (!await(storage.saveAccounts(data.accounts)))
            state.SkipWithError("accounts.json not written");
        RevenueEngine engine(RevenueEngine::Environment{storage, http, endpoints, clock, notifier});
        await(engine.start(RevenueEngine::StartOptions{false}));

        const double peakBefore = peakMegabytes();
        const double serverCpuBefore = server.cpuSeconds();
        const double processCpuBefore = processCpuSeconds();
        const double mainCpuBefore = threadCpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        await(engine.refresh());
        const double wall = seconds(std::chrono::steady_clock::now() - started);
        const double mainCpu = threadCpuSeconds() - mainCpuBefore;
        const double processCpu = processCpuSeconds() - processCpuBefore;
        const double serverCpu = server.cpuSeconds() - serverCpuBefore;
        state.SetIterationTime(wall);

        const qint64 events = engine.feed().size();
        const qint64 expectedEvents = fixture.scale.events();
        if (engine.lastError() || events != expectedEvents) {
            state.SkipWithError(qPrintable(QStringLiteral("refresh incomplete: %1 events, error %2")
                                               .arg(events)
                                               .arg(engine.lastError().value_or(QStringLiteral("none")))));
            break;
        }
        const auto [newCents, recurringCents] = fixture.newAndRecurringCents();
        const Totals totals = engine.totals(TimeRange::last30Days);
        if (std::llround(totals.newMRR * 100) != newCents ||
            std::llround(totals.recurringMRR * 100) != recurringCents || totals.churn != 0) {
            state.SkipWithError("the totals differ from the fixture's sums");
            break;
        }

        const QList<RecordedRequest> requests = server.requests();
        const int connections = server.connections();
        const double plainWall = plainQtWall(server.baseUrl(), requests);
        const int sequential = longestSequentialPages(requests);
        const double floor = sequential * std::chrono::duration<double>(requestDelay).count();
        state.counters["events"] = double(events);
        state.counters["requests"] = double(requests.size());
        state.counters["connections"] = double(connections);
        state.counters["plain_qt_connections"] = double(server.connections() - connections);
        state.counters["plain_qt_wall_s"] = plainWall;
        state.counters["wall_per_plain_qt"] = plainWall > 0 ? wall / plainWall : 0;
        state.counters["target_wall_per_plain_qt"] = 1.2;
        state.counters["sequential_pages"] = sequential;
        state.counters["floor_s"] = floor;
        state.counters["wall_s"] = wall;
        state.counters["wall_per_floor"] = wall / floor;
        state.counters["main_cpu_us_per_event"] = mainCpu * 1e6 / double(events);
        // The process less the server's thread: the engine's thread and Qt's network thread.
        state.counters["app_cpu_us_per_event"] = (processCpu - serverCpu) * 1e6 / double(events);
        state.counters["server_cpu_s"] = serverCpu;
        state.counters["peak_MB_before"] = peakBefore;
        state.counters["peak_MB"] = peakMegabytes();
        state.counters["resident_MB"] = statusMegabytes("VmRSS:");
        // The peak's targets: 150 MB at 100,000 events and 400 MB at 300,000.
        if (events == 100'000)
            state.counters["target_peak_MB"] = 150;
        else if (events == 300'000)
            state.counters["target_peak_MB"] = 400;
    }
}
BENCHMARK(BM_FullRefresh)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(300'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The start-up of a fresh process over the folder that the refresh left.
constexpr const char *startupFlag = "--startup-from";

int runStartup(const QString &root) {
    MemoryCredentialStore credentials;
    Storage storage(root, &credentials);
    HttpSession http;
    ManualClock clock(now, berlin());
    NoNotifier notifier;
    const double peakBefore = statusMegabytes("VmHWM:");
    const double residentBefore = statusMegabytes("VmRSS:");
    const auto started = std::chrono::steady_clock::now();
    // Nothing is fetched (the loops stay off); should anything be, it stays on this machine.
    ProviderEndpoints endpoints;
    endpoints.stripeApi = endpoints.paypalLive = endpoints.paypalSandbox =
        QUrl(QStringLiteral("http://127.0.0.1:9"));
    RevenueEngine engine(RevenueEngine::Environment{storage, http, endpoints, clock, notifier});
    // The event loop's longest wait for a turn while the start-up runs: a 5 ms
    // timer that comes late by more than a turn's worth tells a stalled thread.
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    auto lastBeat = std::chrono::steady_clock::now();
    double longestStall = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const auto at = std::chrono::steady_clock::now();
        longestStall = std::max(longestStall, seconds(at - lastBeat));
        lastBeat = at;
    });
    beat.start(5);
    await(engine.start(RevenueEngine::StartOptions{false}));
    const double elapsed = seconds(std::chrono::steady_clock::now() - started);
    longestStall = std::max(longestStall, seconds(std::chrono::steady_clock::now() - lastBeat));
    std::printf("%lld %lld %.6f %.3f %.3f %.3f %.3f %.6f\n", static_cast<long long>(engine.feed().size()),
                static_cast<long long>(engine.accounts().size()), elapsed, peakBefore,
                statusMegabytes("VmHWM:"), statusMegabytes("VmRSS:"), residentBefore, longestStall);
    return 0;
}

void BM_StartupFromFeed(benchmark::State &state) {
    const qint64 expected = Scale::of(state.range(0)).events();
    LoadedFolder &data = folder(expected);
    if (data.accounts.isEmpty()) {
        state.SkipWithError("needs BM_FullRefresh to run first");
        return;
    }
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {startupFlag, data.dir.path()});
        if (!child.waitForFinished(120'000) || child.exitCode() != 0) {
            state.SkipWithError("the start-up process failed");
            break;
        }
        long long events = 0;
        long long accounts = 0;
        double elapsed = 0;
        double peakBefore = 0;
        double peak = 0;
        double resident = 0;
        double residentBefore = 0;
        double stall = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(), "%lld %lld %lf %lf %lf %lf %lf %lf", &events,
                        &accounts, &elapsed, &peakBefore, &peak, &resident, &residentBefore, &stall) != 8 ||
            events != expected || accounts != accountCount) {
            state.SkipWithError("the start-up did not read the stored feed");
            break;
        }
        state.SetIterationTime(elapsed);
        state.counters["events"] = double(events);
        state.counters["startup_s"] = elapsed;
        state.counters["peak_MB_before"] = peakBefore;
        state.counters["peak_MB"] = peak;
        state.counters["resident_MB"] = resident;
        // What the started engine holds per event, less what the process held before it.
        state.counters["resident_bytes_per_event"] = (resident - residentBefore) * 1048576.0 / double(events);
        state.counters["longest_stall_s"] = stall;
        state.counters["target_longest_stall_s"] = 0.05;
        // The targets: 0.3 s and 50 MB resident at 100,000 events, 1 s at 300,000.
        if (events == 100'000) {
            state.counters["target_startup_s"] = 0.3;
            state.counters["target_resident_MB"] = 50;
        } else if (events == 300'000) {
            state.counters["target_startup_s"] = 1.0;
        }
        state.counters["feed_json_MB"] =
            double(QFileInfo(QDir(data.dir.path()).filePath("Quillfen/feed.json")).size()) / 1048576.0;
    }
}
BENCHMARK(BM_StartupFromFeed)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(300'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], startupFlag) == 0)
        return runStartup(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
