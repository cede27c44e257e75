/*
 * Tests PipeRecords' framing. Records encoded back to back come out of a Reader unchanged whether
 * the bytes arrive one, two or seven at a time or all at once, and also after passing through a
 * real pipe via Write. The second test checks the cap: above maxPayload, Encode returns an empty
 * string and Write fails. A Reader that meets an oversized header stays broken but keeps the
 * records it had already read.
 */
#include "foundation/PipeRecords.h"

#include <gtest/gtest.h>

#include <unistd.h>

using PipeRecords::Record;

TEST (PipeRecords, ComeBackWholeHoweverTheStreamIsCut)
{
    const std::vector<Record> sent { { 'W', "12582914" },
                                     { 'E', "" },
                                     { 'U', "http://127.0.0.1:4000/token/" },
                                     { 'X', std::string (PipeRecords::maxPayload, 'x') } };
    std::string stream;

    for (const auto& record : sent)
        stream += PipeRecords::Encode (record.type, record.payload);

    // Pieces of 1, 2 and 7 bytes split headers and payloads at many points; stream.size() feeds
    // everything in one call.
    for (const std::size_t piece : { std::size_t { 1 }, std::size_t { 2 }, std::size_t { 7 }, stream.size() })
    {
        SCOPED_TRACE ("pieces of " + std::to_string (piece));
        PipeRecords::Reader reader;
        std::vector<Record> received;

        for (std::size_t at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE (reader.Feed (stream.data() + at, std::min (piece, stream.size() - at), received));

        EXPECT_EQ (received, sent);
    }

    // Through a real pipe.
    int ends[2] {};
    ASSERT_EQ (pipe (ends), 0);
    EXPECT_TRUE (PipeRecords::Write (ends[1], 'U', "page"));
    close (ends[1]);
    char buffer[64];
    const auto count = read (ends[0], buffer, sizeof (buffer));
    close (ends[0]);
    ASSERT_GT (count, 0);
    PipeRecords::Reader reader;
    std::vector<Record> received;
    EXPECT_TRUE (reader.Feed (buffer, static_cast<std::size_t> (count), received));
    EXPECT_EQ (received, (std::vector<Record> { { 'U', "page" } }));
}

TEST (PipeRecords, RefuseMoreThanTheCap)
{
    const std::string tooLong (PipeRecords::maxPayload + 1, 'x');
    EXPECT_TRUE (PipeRecords::Encode ('U', tooLong).empty());
    EXPECT_FALSE (PipeRecords::Write (-1, 'U', tooLong));
    // Even a payload within the cap fails on a descriptor that cannot be written.
    EXPECT_FALSE (PipeRecords::Write (-1, 'U', "a closed descriptor"));

    // A header that announces too much breaks the stream for good, records before it kept.
    PipeRecords::Reader reader;
    std::vector<Record> received;
    auto stream = PipeRecords::Encode ('E', "");
    // After the type byte comes a length header that claims more than the cap allows, followed by
    // trailing bytes the Reader must never reach.
    stream += std::string ("U\xff\xff", 3) + "rest";
    EXPECT_FALSE (reader.Feed (stream.data(), stream.size(), received));
    EXPECT_TRUE (reader.IsBroken());
    EXPECT_EQ (received, (std::vector<Record> { { 'E', "" } }));

    const auto fine = PipeRecords::Encode ('E', "");
    // Once broken, the Reader refuses even a well-formed record, and received gains nothing.
    EXPECT_FALSE (reader.Feed (fine.data(), fine.size(), received));
    EXPECT_EQ (received.size(), 1u);
}
