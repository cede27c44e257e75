/*
 * Runs the same typed tests against CommandQueue and NotificationQueue, both built with room for
 * 400 elements. The tests check that Push refuses to overfill the queue, that Pop reads in order,
 * and that SetVisitor followed by Drain passes every queued PlayerState to the visitor in push
 * order. The order must hold across the wrap and while another thread keeps pushing.
 */
#include "audio/CommandQueue.h"
#include "audio/NotificationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace
{
// Gives each n a distinguishable state: the gain carries n and looping carries its parity.
PlayerState Numbered (std::uint32_t n)
{
    PlayerState state;
    state.gain = static_cast<float> (n);
    state.looping = (n % 2) == 1;
    return state;
}

// A single recorder that serves as the visitor for either queue type.
struct Recorder final : CommandQueue::Visitor, NotificationQueue::Visitor
{
    void operator() (const PlayerState& state) override { received.push_back (state); }
    std::vector<PlayerState> received;
};

template <typename Queue>
class QueueTest : public testing::Test
{
};

using QueueTypes = testing::Types<CommandQueue, NotificationQueue>;
/** Names the cases after the queue they run on. */
struct QueueName
{
    template <typename Queue>
    static std::string GetName (int)
    {
        // Names the typed test cases after the queue type they run on.
        return std::is_same_v<Queue, CommandQueue> ? "CommandQueue" : "NotificationQueue";
    }
};

TYPED_TEST_SUITE (QueueTest, QueueTypes, QueueName);
} // namespace

TYPED_TEST (QueueTest, StartsEmpty)
{
    TypeParam queue (400);
    typename TypeParam::Element element;
    EXPECT_FALSE (queue.Pop (element));
}

// Four hundred pushes fill the queue. After one Pop exactly one slot is free again, so the next
// push fits and the one after is refused.
TYPED_TEST (QueueTest, HoldsFourHundredAndDropsTheNext)
{
    TypeParam queue (400);

    for (std::uint32_t n = 0; n < 400; ++n)
        ASSERT_TRUE (queue.Push (Numbered (n))) << n;

    EXPECT_FALSE (queue.Push (Numbered (400)));

    typename TypeParam::Element element;
    ASSERT_TRUE (queue.Pop (element));
    // Element is a variant; std::get throws if it holds something other than a PlayerState.
    EXPECT_EQ (std::get<PlayerState> (element), Numbered (0));
    EXPECT_TRUE (queue.Push (Numbered (401)));
    EXPECT_FALSE (queue.Push (Numbered (402)));
}

TYPED_TEST (QueueTest, KeepsOrderAcrossTheWrap)
{
    TypeParam queue (400);
    Recorder recorder;
    queue.SetVisitor (&recorder);

    // Move both positions close to the last cell, then push across the wrap from cell 400 to 0.
    for (std::uint32_t n = 0; n < 398; ++n)
        queue.Push (Numbered (n));
    // After this drain, reading and writing both stand at cell 398, so the next ten pushes cross
    // the wrap.
    queue.Drain();
    recorder.received.clear();

    for (std::uint32_t n = 0; n < 10; ++n)
        ASSERT_TRUE (queue.Push (Numbered (n)));
    queue.Drain();

    ASSERT_EQ (recorder.received.size(), 10u);
    for (std::uint32_t n = 0; n < 10; ++n)
        EXPECT_EQ (recorder.received[n], Numbered (n));
}

TYPED_TEST (QueueTest, DrainRacingAProducerLosesNothing)
{
    TypeParam queue (400);
    Recorder recorder;
    queue.SetVisitor (&recorder);

    // 200000 elements against room for 400, so the producer often finds the queue full and yields
    // until Drain frees space.
    constexpr std::uint32_t total = 200000;
    std::atomic<bool> done { false };

    std::thread producer (
        [&]
        {
            for (std::uint32_t n = 0; n < total; ++n)
                while (!queue.Push (Numbered (n)))
                    std::this_thread::yield();
            done = true;
        });

    while (!done.load())
        queue.Drain();
    producer.join();
    // A final drain after join collects anything pushed after the last drain in the loop.
    queue.Drain();

    ASSERT_EQ (recorder.received.size(), static_cast<size_t> (total));
    for (std::uint32_t n = 0; n < total; ++n)
        ASSERT_EQ (recorder.received[n], Numbered (n)) << "element " << n;
}
