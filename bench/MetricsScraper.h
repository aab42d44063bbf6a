#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

// Reads a metrics page over and over (every 100 ms, far more often than a collector would)
// while a benchmark runs, so that "metrics on" includes making the page.
class MetricsScraper {
public:
    explicit MetricsScraper(int port)
        : m_thread([this, port] {
              httplib::Client client("127.0.0.1", port);
              client.set_read_timeout(5, 0);
              while (!m_stop) {
                  if (auto res = client.Get("/metrics")) m_pages += res->status == 200 ? 1 : 0;
                  for (int i = 0; i < 10 && !m_stop; ++i)
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~MetricsScraper() {
        m_stop = true;
        m_thread.join();
    }
    MetricsScraper(const MetricsScraper&) = delete;
    MetricsScraper& operator=(const MetricsScraper&) = delete;
    int pages() const { return m_pages; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_pages{0};
    std::thread m_thread;
};
