#pragma once
// The streaming media plugin (service "StreamingMedia") on a real host (PluginHostTest).
// The test's own folder holds the application container ("container") and whatever else
// the test makes. Subclasses set up the media backend in prepare().
#include <string>
#include <utility>
#include <vector>

#include "Plugins/streaming-media/StreamingMedia.h"
#include "tests/support/PluginHostTest.h"

namespace hln::test {

class StreamingMediaHostTest : public PluginHostTest<StreamingMedia> {
protected:
    StreamingMediaHostTest() : PluginHostTest("StreamingMedia", "org.hollin.streamingtest", "container") {}

    void play(const std::string& action, HLNValue url, HLNValue options, const std::string& id)
    {
        fixture->call("StreamingMedia", action, HLNValue::array({std::move(url), std::move(options)}), id);
    }

    std::vector<std::pair<int, HLNValue>> answers(const std::string& id) { return fixture->answersFor(id); }
};

}  // namespace hln::test
