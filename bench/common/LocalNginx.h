#pragma once
// nginx on a free loopback port for the benches' baselines: one worker, sendfile, access
// log off, serving the files beneath `root` at their paths below it. Started by the
// constructor (ready() tells whether it answers), stopped by the destructor. Its config,
// pid file and error log go to `dir`. nginx-light comes from Debian (scripts/setup-deps).
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace bench {

inline constexpr const char* kNginxPath = "/usr/sbin/nginx";

class LocalNginx {
public:
    LocalNginx(const std::string& dir, const std::string& root);
    ~LocalNginx();
    LocalNginx(const LocalNginx&) = delete;
    LocalNginx& operator=(const LocalNginx&) = delete;

    bool ready() const { return m_ready; }
    std::uint16_t port() const { return m_port; }

private:
    std::uint16_t m_port;
    pid_t m_pid = -1;
    bool m_ready = false;
};

}  // namespace bench
