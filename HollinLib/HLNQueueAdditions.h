#pragma once
// HLNQueueAdditions: queue operations on a sequence container (std::vector,
// std::deque, an HLNValue array); the element at index 0 is the head. No locking: the
// caller owns the container.
#include <optional>
#include <type_traits>
#include <utility>

// The first element, or nullopt when empty; removes nothing.
template <typename Container>
auto hln_queueHead(const Container& queue) -> std::optional<std::decay_t<decltype(queue.front())>>
{
    if (queue.empty())
        return std::nullopt;
    return queue.front();
}

// Removes and returns the first element; nullopt when empty.
template <typename Container>
auto hln_dequeue(Container& queue) -> std::optional<std::decay_t<decltype(queue.front())>>
{
    if (queue.empty())
        return std::nullopt;
    auto head = std::move(queue.front());
    queue.erase(queue.begin());
    return head;
}

// The same as hln_dequeue: it removes the first element, not the last.
template <typename Container>
auto hln_pop(Container& queue) -> std::optional<std::decay_t<decltype(queue.front())>>
{
    return hln_dequeue(queue);
}

// Appends `element` at the end.
template <typename Container, typename Element>
void hln_enqueue(Container& queue, Element&& element)
{
    queue.push_back(std::forward<Element>(element));
}
