#pragma once
// How many bytes of pixels the process's picture decodes hold at once. ImageCodec takes a
// share for each decode before it allocates the pixels and gives it back when the decode
// returns, so however many threads decode at once (the camera, capture, sharing, contacts,
// the library's grid), the pictures being decoded stay within one budget: the cap on one
// picture's pixels holds for the process. A decode whose share is not free waits.
//
// Shares are granted in the order they were asked for, so a large decode is never passed
// over for good by small ones; a share larger than the whole budget waits until nothing is
// held and then is the only one. What a caller keeps of a decode's result afterwards is its
// own. Thread-safe.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

class DecodeBudget {
public:
    // The process's: the pixels of one picture of ImageCodec's largest size.
    static DecodeBudget& process();

    explicit DecodeBudget(std::uint64_t bytes);
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // Bytes held until it goes (moved, or destroyed).
    class Share {
    public:
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        ~Share();
        std::uint64_t bytes() const { return m_bytes; }

    private:
        friend class DecodeBudget;
        Share(DecodeBudget* budget, std::uint64_t bytes)
            : m_budget(budget)
            , m_bytes(bytes)
        {
        }
        void release();

        DecodeBudget* m_budget = nullptr;
        std::uint64_t m_bytes = 0;
    };

    // Blocks until `bytes` are free (a zero share is granted at once).
    Share take(std::uint64_t bytes);

    std::uint64_t limit() const { return m_limit; }
    // What the shares granted hold now, and how many takes wait (for tests).
    std::uint64_t held() const;
    std::size_t waiting() const;

private:
    void give(std::uint64_t bytes);

    const std::uint64_t m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_held = 0;
    std::uint64_t m_nextTicket = 0;  // handed to the next take
    std::uint64_t m_serving = 0;     // the ticket whose turn it is
};

}  // namespace plat
