/*
 * Keeps metric families by name and, inside each, series by their rendered labels, and writes them
 * out as text. Asking for a counter or histogram finds or makes its series under the mutex and
 * returns a reference that later insertions leave valid, because the metric sits behind a
 * unique_ptr. A reading stores a function instead, which runs when the page is made. render()
 * holds the same mutex throughout, so a reading's function must not ask this registry for
 * anything.
 */
#include "server/ops/MetricsRegistry.h"

#include <cmath>
#include <cstdio>

#include "server/ServerLog.h"

namespace {

// Backslash, quote and newline would break a quoted label value, so each is written as an escape:
// a"b becomes a\"b.
std::string escapeLabel(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Keeps the order given: path /a and type x yield {path="/a",type="x"}, and the same labels in
// another order make a different series.
std::string renderLabels(const MetricLabels& labels) {
    std::string out;
    for (const auto& [key, value] : labels)
        out += (out.empty() ? "" : ",") + key + "=\"" + escapeLabel(value) + "\"";
    return out.empty() ? out : "{" + out + "}";
}

// Adds a label to labels already rendered with braces.
std::string withLabel(const std::string& rendered, const std::string& extra) {
    if (rendered.empty()) return "{" + extra + "}";
    // Drops the closing brace and puts it back after the new label: {a="1"} with le="5" becomes
    // {a="1",le="5"}.
    return rendered.substr(0, rendered.size() - 1) + "," + extra + "}";
}

std::string number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    // Whole values below 1e15 print all their digits and fit a long long; %.9g would turn
    // 1234567890 into 1.23456789e+09.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

std::string escapeHelp(const std::string& help) {
    std::string out;
    for (char c : help) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

}  // namespace

// Callers must hold m_mutex; it is not recursive, so this method does not lock it.
MetricsRegistry::Series& MetricsRegistry::series(const std::string& name, const std::string& help,
                                                 const char* type, const MetricLabels& labels) {
    Family& family = m_families[name];
    // An empty type marks a family just made; the first caller's help text is the one kept.
    if (family.type.empty()) {
        family.type = type;
        family.help = help;
    } else if (family.type != type) {
        // A programming error; the page must stay parseable, so the series goes elsewhere.
        ServerLog::error("metrics: " + name + " asked for as " + type + " and as " + family.type);
        // A name first used as a counter and then asked for as a gauge lands in a family with
        // _gauge added to the name.
        return series(name + "_" + type, help, type, labels);
    }
    const std::string key = renderLabels(labels);
    Series& s = family.series[key];
    s.labels = key;
    return s;
}

MetricCounter& MetricsRegistry::counter(const std::string& name, const std::string& help,
                                        const MetricLabels& labels) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Series& s = series(name, help, "counter", labels);
    if (!s.counter) s.counter = std::make_unique<MetricCounter>();
    return *s.counter;
}

MetricHistogram& MetricsRegistry::histogram(const std::string& name, const std::string& help,
                                            const MetricLabels& labels,
                                            const std::vector<double>& bounds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Series& s = series(name, help, "histogram", labels);
    // The bounds count only on the first call; later callers get the existing histogram.
    if (!s.histogram) s.histogram = std::make_unique<MetricHistogram>(bounds);
    return *s.histogram;
}

void MetricsRegistry::reading(const std::string& name, const std::string& help,
                              const MetricLabels& labels, Kind kind, std::function<double()> read) {
    std::lock_guard<std::mutex> lock(m_mutex);
    series(name, help, kind == Kind::Counter ? "counter" : "gauge", labels).read = std::move(read);
}

std::string MetricsRegistry::render() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    for (const auto& [name, family] : m_families) {
        out += "# HELP " + name + " " + escapeHelp(family.help) + "\n";
        out += "# TYPE " + name + " " + family.type + "\n";
        for (const auto& [key, s] : family.series) {
            if (s.histogram) {
                // One snapshot feeds all the lines of the series, so the +Inf bucket and _count
                // agree even while values are being recorded.
                const MetricHistogram::Snapshot snap = s.histogram->snapshot();
                for (size_t i = 0; i < snap.bounds.size(); ++i)
                    out += name + "_bucket" +
                           withLabel(key, "le=\"" + number(snap.bounds[i]) + "\"") + " " +
                           std::to_string(snap.cumulative[i]) + "\n";
                out += name + "_bucket" + withLabel(key, "le=\"+Inf\"") + " " +
                       std::to_string(snap.cumulative.back()) + "\n";
                out += name + "_sum" + key + " " + number(snap.sum) + "\n";
                out += name + "_count" + key + " " + std::to_string(snap.cumulative.back()) + "\n";
            } else if (s.counter) {
                out += name + key + " " + std::to_string(s.counter->value()) + "\n";
            } else if (s.read) {
                out += name + key + " " + number(s.read()) + "\n";
            }
        }
    }
    return out;
}
