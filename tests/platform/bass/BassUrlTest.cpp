// URL streams over loopback servers: the download proc's order and bytes, failures with their codes,
// TLS with the test authority, stalls, cut downloads, the proxy, and freeing while the proc runs.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "BassTestSupport.h"
#include "LoopbackServers.h"
#include "hostrules/HostResolverRules.h"

namespace {

using namespace std::chrono_literals;
using BassTest::BassFixture;
using BassTest::SyncLog;
using BassTest::waitUntil;

// Everything a download proc and a DOWNLOAD sync saw, in order.
class Recorder {
public:
    struct Call {
        enum Kind { Headers, Body, End, DownloadSync } kind;
        std::vector<std::string> lines;   // Headers
        std::string bytes;                // Body
    };

    // Sorts a call by its arguments: a buffer with length 0 is the header block, a buffer with a
    // length is body data, and a null buffer leaves the kind at End.
    static void proc(const void* buffer, DWORD length, void* user) {
        auto* r = static_cast<Recorder*>(user);
        Call c{Call::End, {}, {}};
        if (buffer && length == 0) {
            c.kind = Call::Headers;
            // The block is a run of null-terminated strings closed by an empty one. The empty
            // string is stored before the loop stops, so lines.back() is "" and a block without
            // that terminator would be read past its end.
            for (const char* p = static_cast<const char*>(buffer);; p += strlen(p) + 1) {
                c.lines.push_back(p);
                if (!*p) break;
            }
        } else if (buffer) {
            c.kind = Call::Body;
            c.bytes.assign(static_cast<const char*>(buffer), length);
        }
        r->add(c);
    }
    static void sync(HSYNC, DWORD, DWORD, void* user) { static_cast<Recorder*>(user)->add({Call::DownloadSync, {}, {}}); }

    // Returns a copy made under the lock, so body, saw and the tests can walk the list while the
    // download thread goes on adding to it.
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::string body() const {
        // Joins the pieces in the order of arrival, so a lost, repeated or swapped piece shows up
        // as a difference from the expected bytes.
        std::string all;
        for (const Call& c : calls())
            if (c.kind == Call::Body) all += c.bytes;
        return all;
    }
    bool saw(Call::Kind kind) const {
        for (const Call& c : calls())
            if (c.kind == kind) return true;
        return false;
    }

private:
    void add(const Call& c) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(c);
    }
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

class UrlStream : public BassFixture {
protected:
    // Each call makes a new Recorder. It stays alive in the fixture until after TearDown has reset
    // the library, so a late proc call still finds a valid object.
    Recorder& recorder() { return keep<Recorder>(); }

    // A null recorder also means a null proc. The default flag asks for the header block; a test
    // that wants only body bytes passes 0.
    HSTREAM open(const std::string& url, Recorder* r, DWORD flags = BASS_STREAM_STATUS) {
        return BASS_StreamCreateURL(url.c_str(), 0, flags, r ? &Recorder::proc : nullptr, r);
    }
};

TEST_F(UrlStream, TheProcGetsTheHeaderBlockThenEveryByteThenTheEnd) {
    ToneServer server(false);
    Recorder& r = recorder();
    HSTREAM h = open(server.url("/tone.mp3"), &r);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    // The same recorder takes the sync as well, which puts the sync and the proc calls into one
    // list and lets their order be compared.
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_DOWNLOAD | BASS_SYNC_ONETIME, 0, &Recorder::sync, &r), 0u);
    ASSERT_TRUE(waitUntil([&] { return r.saw(Recorder::Call::DownloadSync); })) << "the DOWNLOAD sync";
    // The DOWNLOAD sync is the last entry expected, so this snapshot taken after it should hold
    // the complete sequence.
    const auto calls = r.calls();
    // The least a complete download can give is four entries: headers, one body piece, the end
    // call and the sync. The index size() - 2 further down relies on this check.
    ASSERT_GE(calls.size(), 4u);
    ASSERT_EQ(calls.front().kind, Recorder::Call::Headers);
    const auto& lines = calls.front().lines;
    EXPECT_EQ(lines.front(), "HTTP/1.1 200 OK");
    EXPECT_EQ(lines.back(), "") << "an empty string after the last line";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "X-Tarsek-Track: Tone"), lines.end()) << "header lines as received";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Length: " + std::to_string(ToneServer::toneBytes().size())), lines.end());
    EXPECT_EQ(r.body(), ToneServer::toneBytes()) << "every body byte once and in order";
    EXPECT_EQ(calls[calls.size() - 2].kind, Recorder::Call::End);
    EXPECT_EQ(calls.back().kind, Recorder::Call::DownloadSync) << "the sync follows the proc's end call";
    // Looks at all entries but the first and the last two. With six entries, i runs over 1, 2 and
    // 3. Writing i + 2 on the left avoids an unsigned subtraction.
    for (size_t i = 1; i + 2 < calls.size(); ++i) EXPECT_EQ(calls[i].kind, Recorder::Call::Body);

    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD), ToneServer::toneBytes().size());
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END), ToneServer::toneBytes().size());
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, BASS_CTYPE_STREAM_MP3);
    SyncLog& end = syncLog();
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(end.waitFor(1)) << "the END sync";
    ASSERT_TRUE(BASS_StreamFree(h));
    // Compares with the snapshot from before playback, so a proc call made while playing or during
    // the free would also show up here.
    EXPECT_EQ(r.calls().size(), calls.size()) << "nothing after the free";
}

TEST_F(UrlStream, WithoutStatusOrProcTheDownloadStaysSilent) {
    ToneServer server(false);
    Recorder& r = recorder();
    // Flags of 0 leave out BASS_STREAM_STATUS although a proc is given; body bytes are still
    // expected to reach it, and only the header block is withheld.
    HSTREAM h = open(server.url("/tone.mp3"), &r, 0);
    ASSERT_NE(h, 0u);
    SyncLog& download = syncLog();
    BASS_ChannelSetSync(h, BASS_SYNC_DOWNLOAD, 0, &SyncLog::proc, &download);
    ASSERT_TRUE(download.waitFor(1)) << "the DOWNLOAD sync, set after a download that ended during the creation";
    EXPECT_FALSE(r.saw(Recorder::Call::Headers)) << "the header block needs BASS_STREAM_STATUS";
    EXPECT_EQ(r.body(), ToneServer::toneBytes());
    // The opposite case: the status flag is set but there is no proc to call, and the stream must
    // open all the same with the same length as the first.
    HSTREAM quiet = open(server.url("/tone.mp3"), nullptr);
    EXPECT_NE(quiet, 0u) << "no proc, no callback";
    EXPECT_EQ(BASS_ChannelGetLength(quiet, 0), BASS_ChannelGetLength(h, 0));
}

TEST_F(UrlStream, AnErrorStatusReachesTheProcBeforeTheCreationFails) {
    ToneServer server(false);
    Recorder& r = recorder();
    EXPECT_EQ(open(server.url("/missing"), &r), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // The proc has to run before the creation returns, since the list is read here without any
    // wait.
    const auto calls = r.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().kind, Recorder::Call::Headers);
    EXPECT_EQ(calls.front().lines.front(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(r.body(), "") << "an error page is not audio";
    // A late call would come from another thread, so it gets 50 ms of real time to appear before
    // the counts are compared.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(r.calls().size(), calls.size()) << "no proc call after the creation returned";
}

TEST_F(UrlStream, OnlyTheFinalResponseOfARedirectIsDelivered) {
    ToneServer server(false);
    Recorder& r = recorder();
    HSTREAM h = open(server.url("/redirect"), &r);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    // The first entry must already be the 200 block. Had the redirect's own headers been passed
    // on, they would stand here instead.
    const auto headers = r.calls().front();
    ASSERT_EQ(headers.kind, Recorder::Call::Headers);
    EXPECT_EQ(headers.lines.front(), "HTTP/1.1 200 OK");
    EXPECT_NE(std::find(headers.lines.begin(), headers.lines.end(), "X-Tarsek-Track: Tone"), headers.lines.end());
}

TEST_F(UrlStream, StatusLinesArriveExactlyAsSent) {
    const std::string tone = ToneServer::toneBytes();
    struct Row {
        std::string head;
        std::string statusLine;
        bool sizeKnown;
    };
    // The first row has no Content-Length, so the size can't be known from its headers. The second
    // has no reason phrase after the code and spells one header name in lower case.
    const Row rows[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n", "HTTP/1.0 200 OK", false},
        {"HTTP/1.1 200\r\nContent-Length: " + std::to_string(tone.size()) + "\r\nconnection: close\r\n\r\n", "HTTP/1.1 200", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.statusLine);
        RawServer raw(row.head + tone);
        Recorder& r = recorder();
        HSTREAM h = open("http://127.0.0.1:" + std::to_string(raw.port()) + "/tone.mp3", &r);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        EXPECT_EQ(r.calls().front().lines.front(), row.statusLine);
        // Each row takes a fresh log and a fresh recorder, so the wait for one call can't be met
        // by a call from the row before.
        SyncLog& download = syncLog();
        BASS_ChannelSetSync(h, BASS_SYNC_DOWNLOAD, 0, &SyncLog::proc, &download);
        ASSERT_TRUE(download.waitFor(1)) << "the DOWNLOAD sync";
        EXPECT_EQ(r.body(), tone);
        // Without a Content-Length the size is known once the body is complete.
        EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END), tone.size());
        ASSERT_NE(raw.requests().size(), 0u);
        // rfind with position 0 looks only at the start of the text, which makes this a test for a
        // prefix: the result is 0 on a match and npos otherwise.
        EXPECT_EQ(raw.requests()[0].rfind("GET /tone.mp3 HTTP/1.1\r\n", 0), 0u) << "HTTP/1.1 is asked for";
    }
}

TEST_F(UrlStream, FailuresHaveTheirCodes) {
    ToneServer server(false);
    RawServer silent("");
    // Cuts the read timeout to 300 ms, so the row that expects BASS_ERROR_TIMEOUT is settled soon.
    BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 300);
    struct Row {
        std::string url;
        int code;
    };
    // The codes tell the stages apart: no connection gives NONET, no answer in time gives TIMEOUT,
    // content that is no audio gives FILEFORM, and an error status or a URL that can't be fetched
    // gives FILEOPEN.
    const Row rows[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/tone.mp3", BASS_ERROR_NONET},
        {"http://127.0.0.1:" + std::to_string(silent.port()) + "/tone.mp3", BASS_ERROR_TIMEOUT},
        {server.url("/text"), BASS_ERROR_FILEFORM},
        {server.url("/missing"), BASS_ERROR_FILEOPEN},
        {"ftp://127.0.0.1/tone.mp3", BASS_ERROR_FILEOPEN},
        {"file:///etc/hostname", BASS_ERROR_FILEOPEN},
        {"not a url", BASS_ERROR_FILEOPEN},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(open(r.url, nullptr), 0u) << r.url;
        // The code belongs to the latest library call on this thread, so it is read right after
        // the failed creation, before anything else can replace it.
        EXPECT_EQ(BASS_ErrorGetCode(), r.code) << r.url;
    }
    // The URL itself is a good one, so only the offset of 100 can be the cause of the refusal.
    EXPECT_EQ(BASS_StreamCreateURL(server.url("/tone.mp3").c_str(), 100, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM) << "an offset";
    EXPECT_EQ(BASS_StreamCreateURL(nullptr, 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

TEST_F(UrlStream, HttpsTrustsTheExtraAuthorityAndNeverLessThanTheSystem) {
    ToneServer server(true);
    bass::NetConfig mapped;
    mapped.hostRules = HostRules::parseResolverRules("MAP www.tarsek.com 127.0.0.1:" + std::to_string(server.port())).rules;
    bass::control::setNetConfig(mapped);
    EXPECT_EQ(BASS_StreamCreateURL(server.url("/tone.mp3").c_str(), 0, 0, nullptr, nullptr), 0u)
        << "a certificate of the test authority is not trusted by the system store";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // Only the authority file is added and the host rule stays as it was, so the change from
    // refusal to success can come from nothing else.
    mapped.extraCaFile = BassTest::certificates() + "/ca.pem";
    bass::control::setNetConfig(mapped);
    Recorder& r = recorder();
    HSTREAM h = BASS_StreamCreateURL(server.url("/tone.mp3").c_str(), 0, BASS_STREAM_STATUS, &Recorder::proc, &r);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(r.calls().front().lines.front(), "HTTP/1.1 200 OK");
}

TEST_F(UrlStream, TheHostResolverRulesSayWhereAHostIsReached) {
    ToneServer server(true);
    const std::string port = std::to_string(server.port());
    struct Row {
        std::string rules;
        std::string path;
        int error;  // 0: the stream opens
    };
    // In the third row a rule for another host is passed over and the next one matches in spite of
    // its capital letters. In the fourth the earlier ~NOTFOUND rule must win over the catch-all
    // behind it, so the order of the rules counts.
    const Row rows[] = {
        {"MAP * 127.0.0.1:" + port, "/tone.mp3", 0},
        {"MAP *.tarsek.com 127.0.0.1:" + port, "/redirect", 0},
        {"MAP other.tarsek.com 127.0.0.2, MAP WWW.TARSEK.COM 127.0.0.1:" + port, "/tone.mp3", 0},
        {"MAP www.tarsek.com ~NOTFOUND, MAP * 127.0.0.1:" + port, "/tone.mp3", BASS_ERROR_NONET},
        // The rule keeps the URL's port (443), where nothing listens on loopback.
        {"MAP www.tarsek.com 127.0.0.1", "/tone.mp3", BASS_ERROR_NONET},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rules);
        // A new configuration for each row keeps the rules of one row from leaking into the next.
        bass::NetConfig config;
        config.extraCaFile = BassTest::certificates() + "/ca.pem";
        config.hostRules = HostRules::parseResolverRules(row.rules).rules;
        bass::control::setNetConfig(config);
        HSTREAM h = BASS_StreamCreateURL(server.url(row.path).c_str(), 0, 0, nullptr, nullptr);
        if (row.error == 0) {
            EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
            BASS_StreamFree(h);
        } else {
            EXPECT_EQ(h, 0u);
            EXPECT_EQ(BASS_ErrorGetCode(), row.error);
        }
    }
}

TEST_F(UrlStream, OutputStallsWhenTheDownloadLagsAndResumes) {
    ToneServer server(false);
    // Half of a 500 ms buffer is 250 ms of sound to collect up front, a small part of the
    // ten-second tone, so the stream can open while most of the file is still to come.
    BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 500);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
    HSTREAM h = open(server.url("/slow.mp3"), nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    SyncLog& stall = syncLog();
    SyncLog& end = syncLog();
    // Both syncs are set before playback starts, so the first stall can't slip by unrecorded.
    BASS_ChannelSetSync(h, BASS_SYNC_STALL, 0, &SyncLog::proc, &stall);
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end);
    // Part of the file has come: a place beyond it is refused, one within it is not.
    const QWORD downloaded = BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD);
    const QWORD size = BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
    EXPECT_LT(downloaded, size);
    // Dividing by 4 and multiplying again rounds down to a whole frame of two 16-bit channels: a
    // length of 1006 bytes gives 905, then 904. The refusal is thus due to the missing data and
    // not to a position inside a frame.
    EXPECT_FALSE(BASS_ChannelSetPosition(h, BASS_ChannelGetLength(h, 0) * 9 / 10 / 4 * 4, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    // 4410 frames of four bytes are 0.1 s at 44100 Hz, near enough to the start to have been
    // downloaded already.
    EXPECT_TRUE(BASS_ChannelSetPosition(h, 4410 * 4, 0));
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(stall.waitFor(1)) << "the output ran dry";
    // A STALL sync carries 0 when the output runs dry and 1 when it resumes, so the two calls of
    // this test must read 0, then 1.
    EXPECT_EQ(stall.calls()[0].data, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STALLED);
    EXPECT_EQ(end.count(), 0u);
    // The stalled state and the missing END have to be checked before this call, because the rest
    // of the file may arrive at once afterwards.
    server.releaseSlow();
    ASSERT_TRUE(stall.waitFor(2)) << "the output resumed";
    EXPECT_EQ(stall.calls()[1].data, 1u);
    ASSERT_TRUE(end.waitFor(1)) << "the END sync";
    // Counted only after the END sync, so two means one stall and one resume in the whole
    // playback.
    EXPECT_EQ(stall.count(), 2u);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, 0)), 10.0, 0.01) << "the whole tone played";
}

TEST_F(UrlStream, ACutDownloadEndsWhereTheBytesEnded) {
    ToneServer server(false);
    HSTREAM h = open(server.url("/cut.mp3"), nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    SyncLog& download = syncLog();
    SyncLog& end = syncLog();
    BASS_ChannelSetSync(h, BASS_SYNC_DOWNLOAD, 0, &SyncLog::proc, &download);
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end);
    ASSERT_TRUE(download.waitFor(1)) << "the DOWNLOAD sync of a cut download";
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD), ToneServer::toneBytes().size() / 2);
    // The end position keeps the size announced by the server, while the download position shows
    // that only half of it came.
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END), ToneServer::toneBytes().size());
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(end.waitFor(1)) << "the END sync at the end of what came";
    const double played = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, 0));
    // Half the bytes hold about one second of sound. An MP3 frame of 1152 samples lasts 26 ms at
    // 44100 Hz, so the margin covers nearly four frames lost at the cut.
    EXPECT_NEAR(played, 1.0, 0.1);
}

TEST_F(UrlStream, TheProxyTextReachesTheProxy) {
    const std::string tone = ToneServer::toneBytes();
    RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(tone.size()) + "\r\n\r\n" + tone);
    const std::string text = "user:secret@127.0.0.1:" + std::to_string(proxy.port());
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, text.c_str()));
    HSTREAM h = BASS_StreamCreateURL("http://www.tarsek.com/tone.mp3", 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_EQ(proxy.requests().size(), 1u);
    const std::string request = proxy.requests()[0];
    // A proxy is sent the full URL in the request line, where a server reached directly gets just
    // the path.
    EXPECT_EQ(request.rfind("GET http://www.tarsek.com/tone.mp3 HTTP/1.1\r\n", 0), 0u) << request;
    // The part of the proxy text before the @ must not end up in the host; it has to arrive as a
    // Basic authorization header.
    EXPECT_NE(request.find("Proxy-Authorization: Basic dXNlcjpzZWNyZXQ="), std::string::npos) << request;
}

// A download proc still running when the stream is freed from another thread: once `slowFromNow`
// is set, its next call waits for the free to begin and then takes a while.
struct SlowDownloadProc {
    // The flags are atomic because the test thread and the download thread both use them without a
    // lock.
    std::atomic<bool> slowFromNow{false};
    std::atomic<bool> freeing{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> freed{false};
    std::atomic<bool> calledAfterFree{false};
    static void proc(const void*, DWORD, void* user) {
        auto* self = static_cast<SlowDownloadProc*>(user);
        // Stands before the early return, so quick calls are checked for lateness too.
        if (self->freed) self->calledAfterFree = true;
        // exchange reads and clears the flag in one step, so just one call takes the slow path
        // even if several follow closely.
        if (!self->slowFromNow.exchange(false)) return;
        self->inside = true;
        EXPECT_TRUE(waitUntil([&] { return self->freeing.load(); })) << "the free to begin";
        // Long enough that a free which did not wait would be back first.
        std::this_thread::sleep_for(50ms);
        self->inside = false;
    }
};

TEST_F(UrlStream, FreeWaitsForTheDownloadProcAndNoneRunsAfterIt) {
    ToneServer server(false);
    BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 500);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
    SlowDownloadProc& slow = keep<SlowDownloadProc>();
    HSTREAM h = BASS_StreamCreateURL(server.url("/slow.mp3").c_str(), 0, BASS_STREAM_STATUS, &SlowDownloadProc::proc, &slow);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    // Set only after the creation has returned. Earlier, a proc call made during the creation
    // could wait for a free that this thread had not yet reached.
    slow.slowFromNow = true;
    server.releaseSlow();
    ASSERT_TRUE(waitUntil([&] { return slow.inside.load(); })) << "a proc call on the download thread";
    // Must come before BASS_StreamFree: the proc waits for this flag and the free waits for the
    // proc, so the other order would hold both until the proc's deadline.
    slow.freeing = true;
    ASSERT_TRUE(BASS_StreamFree(h));
    // The proc clears the flag after its 50 ms sleep, so finding it false here shows that the free
    // outlasted the call.
    EXPECT_FALSE(slow.inside) << "the free returned while the proc still ran";
    // Set once the free has returned; from here on a proc call counts as an error, and the sleep
    // gives one time to show up.
    slow.freed = true;
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(slow.calledAfterFree);
}

}  // namespace
