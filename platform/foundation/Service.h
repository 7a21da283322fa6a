#pragma once
// plat::Service<T>: the holder of one process-wide service (the application, the file
// manager, the web view factory, the photo library, the push client, ...). Every service
// is one such holder, a `constinit` variable in the service's own .cpp, behind the
// service's static accessor:
// - a model default, made on first use (T's own, `Default`'s, or a maker function);
// - its thread rule, checked on every call: ServiceThreads::Main (fatal off the main
//   thread, naming the service) or ServiceThreads::AnyLocked (any thread, under the
//   holder's lock);
// - install(backend) returns its undo: running it restores what was there before (the
//   instance and the way to make one), so a desktop run takes its backends down in reverse
//   order of install; installMaker() does the same for a service opened on first use (a
//   store at a path the desktop start names);
// - a reset in declared order: the holder enrols with the process's one list of resets
//   when first touched, at its `order` (a layer's band plus the service's place in it);
//   resetServicesForTesting() drops every enrolled instance, lowest order first, so the
//   next use makes a fresh default. State that is reset in place rather than dropped (the
//   main queue, the device, the network settings) enrols its reset with
//   enrolServiceReset().
// A service's destructor never runs under its holder's lock.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace plat {

enum class ServiceThreads {
    Main,       // main thread only, checked
    AnyLocked,  // any thread; the holder's lock guards the instance
};

// The reset order of each layer's services, lowest first (a service adds its place within
// its layer). Lower layers go first, as they did when every test reset them by hand: a
// higher layer's state dropped later may still reach the fresh lower one.
namespace service_order {
inline constexpr int kFoundation = 100;
inline constexpr int kMedia = 200;
inline constexpr int kContacts = 300;
inline constexpr int kNet = 400;
inline constexpr int kAds = 500;
inline constexpr int kUi = 600;
inline constexpr int kWeb = 700;
inline constexpr int kHost = 800;   // HollinLib and the plugins
inline constexpr int kTests = 900;  // state a test executable registers for itself
}  // namespace service_order

// Enrols the reset of a piece of process-wide state at `order` (equal orders keep the order
// of enrolment). Returns true, so that it can initialise a static. Any thread.
bool enrolServiceReset(int order, std::string name, std::function<void()> reset);

// Runs every enrolled reset, lowest order first. Tests only, between cases.
void resetServicesForTesting();

// What install() hands back: calling it restores the service as it was before the install
// (once; later calls do nothing). Copyable, so an undo list can keep it.
class ServiceUndo {
public:
    ServiceUndo() = default;
    explicit ServiceUndo(std::function<void()> undo)
        : m_undo(std::make_shared<std::function<void()>>(std::move(undo)))
    {
    }
    void operator()() const
    {
        if (!m_undo || !*m_undo)
            return;
        auto undo = std::exchange(*m_undo, nullptr);
        undo();
    }

private:
    std::shared_ptr<std::function<void()>> m_undo;
};

namespace service_detail {
// Fatal, naming the service, when a Main service is reached off the main thread.
void checkMainThread(const char* name);
}  // namespace service_detail

template<typename T>
class Service {
public:
    using DefaultMaker = std::shared_ptr<T> (*)();
    using Maker = std::function<std::shared_ptr<T>()>;

    // `makeDefault` makes the model default; by default `new Default()`.
    template<typename Default = T>
    static std::shared_ptr<T> makeNew()
    {
        return std::make_shared<Default>();
    }

    constexpr Service(const char* name, ServiceThreads threads, int order, DefaultMaker makeDefault = &makeNew<T>)
        : m_name(name)
        , m_threads(threads)
        , m_order(order)
        , m_makeDefault(makeDefault)
    {
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The instance: the one installed, else one made on first use (the installed maker's,
    // else the model default).
    std::shared_ptr<T> get()
    {
        auto lock = enter();
        if (!m_instance)
            m_instance = m_maker ? (*m_maker)() : m_makeDefault();
        return m_instance;
    }

    // The instance if one is there; never makes one.
    std::shared_ptr<T> peek()
    {
        auto lock = enter();
        return m_instance;
    }

    // Makes `backend` the instance (null: a fresh default on next use) until the undo runs.
    [[nodiscard]] ServiceUndo install(std::shared_ptr<T> backend)
    {
        return swapIn(std::move(backend), currentMaker());
    }

    // Drops the instance; the next use makes one with `maker`, until the undo runs.
    [[nodiscard]] ServiceUndo installMaker(Maker maker)
    {
        return swapIn(nullptr, maker ? std::make_shared<Maker>(std::move(maker)) : nullptr);
    }

    // Replaces the instance for good (null: a fresh default on next use): the service's own
    // setter, which tests use to put a scripted instance in.
    void replace(std::shared_ptr<T> instance)
    {
        std::shared_ptr<T> old;
        {
            auto lock = enter();
            old = std::exchange(m_instance, std::move(instance));
        }
    }

    // Drops the instance; from now on the next use makes one with `maker` (null: the default).
    void replaceMaker(Maker maker) { (void)installMaker(std::move(maker)); }

    // Back to the model default: the instance and any installed maker dropped.
    void reset()
    {
        std::shared_ptr<T> old;
        std::shared_ptr<Maker> oldMaker;
        {
            auto lock = enter();
            old = std::exchange(m_instance, nullptr);
            oldMaker = std::exchange(m_maker, nullptr);
        }
    }

private:
    std::unique_lock<std::mutex> enter()
    {
        if (!m_enrolled.exchange(true))
            enrolServiceReset(m_order, m_name, [this] { reset(); });
        if (m_threads == ServiceThreads::Main) {
            service_detail::checkMainThread(m_name);
            return {};
        }
        return std::unique_lock(m_mutex);
    }

    std::shared_ptr<Maker> currentMaker()
    {
        auto lock = enter();
        return m_maker;
    }

    ServiceUndo swapIn(std::shared_ptr<T> instance, std::shared_ptr<Maker> maker)
    {
        std::shared_ptr<T> previous;
        std::shared_ptr<Maker> previousMaker;
        {
            auto lock = enter();
            previous = std::exchange(m_instance, std::move(instance));
            previousMaker = std::exchange(m_maker, std::move(maker));
        }
        return ServiceUndo([this, previous = std::move(previous), previousMaker = std::move(previousMaker)]() mutable {
            std::shared_ptr<T> dropped;
            {
                auto lock = enter();
                dropped = std::exchange(m_instance, std::move(previous));
                m_maker = std::move(previousMaker);
            }
        });
    }

    const char* m_name;
    ServiceThreads m_threads;
    int m_order;
    DefaultMaker m_makeDefault;
    std::mutex m_mutex;
    std::atomic<bool> m_enrolled {false};
    std::shared_ptr<T> m_instance;
    std::shared_ptr<Maker> m_maker;
};

}  // namespace plat
