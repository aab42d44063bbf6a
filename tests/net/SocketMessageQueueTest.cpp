/*
 * Checks that a queue of received messages hands them out in the order they went in, and that the
 * memory block behind them lives exactly as long as it is needed. Bodies are packed into a shared
 * block, appended as views into it, then taken one at a time into a message that is reused from
 * take to take. That reuse matters: the message holds a share of its block until the next take
 * replaces or empties it. Lifetimes are watched through weak pointers, which do not keep a block
 * alive themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/SocketMessageQueue.h"

namespace {

// A block holding exactly the given bodies, one after another, and views of them: reading a
// body after its block is gone is caught under AddressSanitizer.
struct Block {
    // Owns the bytes that the views in bodies point into, so a view is valid only while some copy
    // of this pointer is left.
    std::shared_ptr<const char[]> storage;
    std::vector<std::string_view> bodies;
};

// Adds up the sizes first so that the array is allocated once at its exact length and the views
// never have to move. For {"a0", "a1"} that is 4 bytes, with views at offsets 0 and 2.
Block makeBlock(const std::vector<std::string>& bodies) {
    std::size_t total = 0;
    for (const std::string& body : bodies) {
        total += body.size();
    }
    std::shared_ptr<char[]> storage(new char[total]);
    Block block;
    std::size_t offset = 0;
    for (const std::string& body : bodies) {
        std::memcpy(storage.get() + offset, body.data(), body.size());
        block.bodies.emplace_back(storage.get() + offset, body.size());
        offset += body.size();
    }
    // Moving the pointer changes its owner and not the address of the bytes, so the views made
    // above stay valid.
    block.storage = std::move(storage);
    return block;
}

std::string text(const SocketMessage& message) {
    return std::string(message.data(), message.length());
}

TEST(SocketMessageQueue, OrderHoldsWhateverTheInterleavingOfAppendsAndTakes) {
    struct Case {
        const char* name;
        std::vector<std::size_t> batches;  // messages per append
        std::size_t takesAfterEach;        // takes after each append, before the final drain
    };
    const std::vector<Case> cases = {
        {"taken as they come", {3, 1, 4}, 100},
        {"falling behind: appends land on waiting ones", {3, 3, 3, 3}, 1},
        {"nothing taken until the end", {2, 5, 1}, 0},
        {"one message a block", {1, 1, 1, 1}, 2},
        {"a burst larger than the storage kept", {5000, 2, 4100}, 1},
    };
    for (const Case& c : cases) {
        SocketMessageQueue queue;
        SocketMessage message;
        std::vector<std::string> expected;
        std::vector<std::string> taken;
        // The case's numbers run through both vectors: expected grows with each append and taken
        // with each take, so their difference is what must still be waiting.
        for (const std::size_t count : c.batches) {
            std::vector<std::string> bodies;
            for (std::size_t i = 0; i < count; ++i) {
                // The number runs on across batches, so no two bodies are equal, and the 0 to 2
                // trailing dots vary the length ("m0", "m1.", "m2.."). A wrong offset or length
                // therefore shows up in the text.
                bodies.push_back("m" + std::to_string(expected.size()) + std::string(i % 3, '.'));
                expected.push_back(bodies.back());
            }
            Block block = makeBlock(bodies);
            queue.append(block.storage, block.bodies, count);
            EXPECT_TRUE(block.bodies.empty()) << c.name;
            EXPECT_EQ(queue.size(), expected.size() - taken.size()) << c.name;
            // The limit is tested before take() is called; the other way round, one message too
            // many would be taken and lost from the comparison.
            for (std::size_t i = 0; i < c.takesAfterEach && queue.take(message); ++i) {
                taken.push_back(text(message));
            }
        }
        while (queue.take(message)) {
            taken.push_back(text(message));
        }
        EXPECT_EQ(taken, expected) << c.name;
        EXPECT_EQ(queue.size(), 0u) << c.name;
        // The take that failed and ended the loop must also have emptied the message, not left the
        // last body in it.
        EXPECT_EQ(message.length(), 0u) << c.name;
    }
}

TEST(SocketMessageQueue, OnlyTheCountGivenIsQueued) {
    // The receive thread passes fewer than it read once the exit flag is set.
    SocketMessageQueue queue;
    // All three bodies share one block, but with a count of 1 the views of "late" and "later" must
    // be dropped.
    Block block = makeBlock({"end", "late", "later"});
    queue.append(block.storage, block.bodies, 1);
    SocketMessage message;
    ASSERT_TRUE(queue.take(message));
    EXPECT_EQ(text(message), "end");
    EXPECT_FALSE(queue.take(message));
}

TEST(SocketMessageQueue, BlocksLiveExactlyAsLongAsTheirMessages) {
    SocketMessageQueue queue;
    SocketMessage message;
    Block first = makeBlock({"a0", "a1"});
    Block second = makeBlock({"b0"});
    // The weak pointers have to be made before the moves below, which leave first.storage and
    // second.storage empty.
    const std::weak_ptr<const char[]> firstAlive = first.storage;
    const std::weak_ptr<const char[]> secondAlive = second.storage;
    // Moved and not copied: a share left in the test would keep the block alive and the expiry
    // checks below could not succeed.
    queue.append(std::move(first.storage), first.bodies, 2);
    queue.append(std::move(second.storage), second.bodies, 1);

    ASSERT_TRUE(queue.take(message));
    ASSERT_TRUE(queue.take(message));
    EXPECT_EQ(text(message), "a1");
    EXPECT_FALSE(firstAlive.expired()) << "the message being handled holds its block";
    ASSERT_TRUE(queue.take(message));
    EXPECT_EQ(text(message), "b0");
    // Taking "b0" replaced "a1" in the message, and that was the last share of the first block.
    EXPECT_TRUE(firstAlive.expired()) << "a block whose messages are all taken is let go";
    EXPECT_FALSE(queue.take(message));
    // The failed take emptied the message, which gave up the last share of the second block.
    EXPECT_TRUE(secondAlive.expired());

    // A handler that clears the queue keeps the message it was given.
    Block third = makeBlock({"c0", "c1"});
    Block fourth = makeBlock({"d0"});
    const std::weak_ptr<const char[]> thirdAlive = third.storage;
    const std::weak_ptr<const char[]> fourthAlive = fourth.storage;
    queue.append(std::move(third.storage), third.bodies, 2);
    queue.append(std::move(fourth.storage), fourth.bodies, 1);
    ASSERT_TRUE(queue.take(message));
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
    // Nothing was taken from the fourth block, so clearing the queue frees it at once. The third
    // one survives through "c0" in the message, until the failed take below empties that too.
    EXPECT_TRUE(fourthAlive.expired());
    EXPECT_EQ(text(message), "c0");
    EXPECT_FALSE(queue.take(message));
    EXPECT_TRUE(thirdAlive.expired());
}

}  // namespace
