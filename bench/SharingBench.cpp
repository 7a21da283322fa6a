// The sharing plugin's attachments against the commands that do the same work, in the
// same run:
// - a 64 MiB attachment given as a data URL, from the action (shareViaEmail) to its stored
//   copy, against `base64 -d` of the same text into a file: the ratio is our time / theirs
//   (goal: at most 1.5);
// - a 256 MiB remote attachment from nginx (one worker, sendfile, started by the bench on a
//   free loopback port), from the action to its stored copy, against `curl -o` of the
//   same URL: the ratio is our throughput / curl's (goal: at least 0.9).
// Each is the median of alternating rounds. Then the process's resident memory above
// where it stood before the action (the data URL's text already made), at its peak
// during each (VmHWM reset through clear_refs): goals at most 1.2 × the decoded size for
// the data URL (no extra copy of the payload), within 64 MiB for the download (streamed).
//
// The plugin runs as in the host: its own HTTP client, its loaders on the background
// queue, the rest on the main queue, which the bench's main thread runs. Mail is the
// scripted composer, which answers "sent" at once; the attachment's copy is the file it
// was handed. Results go to a command delegate of the bench that writes each result's
// text and counts it. nginx-light, curl and base64 (coreutils) come from Debian
// (scripts/setup-deps). Arguments are ignored (bench/run passes Google Benchmark's).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNPluginResult.h"
#include "Plugins/social-sharing/SocialSharing.h"
#include "bench/common/BenchDelegate.h"
#include "bench/common/Figures.h"
#include "bench/common/LocalNginx.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/MailComposer.h"

namespace {

using namespace bench;
constexpr int rounds = 3;
constexpr std::uint64_t kDataSize = 64ull << 20;
constexpr std::uint64_t kRemoteSize = 256ull << 20;
const char* const curlPath = "/usr/bin/curl";
const char* const base64Path = "/usr/bin/base64";

std::string pattern(std::uint64_t size)
{
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 4093) & 0xFF);
    return bytes;
}

}  // namespace

int main()
{
    plat::HttpClient::globalInit();
    char folder[] = "/tmp/hollin-sharing-bench-XXXXXX";
    const std::string dir = ::mkdtemp(folder);
    const std::string www = dir + "/www";
    std::filesystem::create_directories(www);
    auto dirs = plat::AppDirs::create("org.hollin.bench.sharing", dir + "/container");
    plat::AppDirs::setCurrent(dirs);
    plat::Bundle::setMain(www);
    plat::mainQueue().reset();
    auto mail = std::make_shared<plat::ScriptedMailComposer>();
    plat::MailComposer::setShared(mail);
    const std::string copies = dirs->temporaryDirectory() + "/SocialSharing";

    if (!std::filesystem::exists(bench::kNginxPath) || !std::filesystem::exists(curlPath)
        || !std::filesystem::exists(base64Path)) {
        std::printf("nginx, curl or base64 missing (scripts/setup-deps installs them): no figures\n");
        return 0;
    }

    auto delegate = std::make_shared<BenchDelegate>();
    auto plugin = std::make_shared<SocialSharing>();
    plugin->setCommandDelegate(delegate);
    plugin->pluginInitialize();
    // The action with the attachment, made once as the host makes it from the page's message.
    auto mailCommand = [](std::string attachment) {
        HLNValue arguments = HLNValue::array({"body", "subject", HLNValue::array(), HLNValue::array(),
                                              HLNValue::array(), HLNValue::array()});
        arguments[5].push_back(std::move(attachment));
        return HLNInvokedUrlCommand(std::move(arguments), "SocialSharing1", "SocialSharing", "shareViaEmail");
    };
    // Mails the attachment; the answer and the stored copy's path.
    auto mailAttachment = [&](const HLNInvokedUrlCommand& command) {
        const std::size_t before = mail->messages().size();
        plugin->shareViaEmail(command);
        const std::string answer = delegate->runMainQueueUntilFinal().summary();
        const bool stored = mail->messages().size() == before + 1 && mail->messages().back().attachments.size() == 1;
        return std::make_pair(answer, stored ? mail->messages().back().attachments[0].path : std::string());
    };

    // The data URL: its payload as text in a file for base64 -d, and as the action's argument.
    std::string payload = HLNBase64::encode(pattern(kDataSize));
    {
        std::ofstream(dir + "/payload.b64", std::ios::binary) << payload;
    }
    const HLNInvokedUrlCommand dataAttachments =
        mailCommand("data:application/octet-stream;df:data.bin;base64," + std::move(payload));
    const double dataMiB = static_cast<double>(kDataSize) / (1 << 20);

    std::printf("median of %d alternating rounds\n", rounds);
    std::printf("%-30s %12s %12s %8s\n", "attachment to its copy", "plugin (s)", "base64 (s)", "ratio");
    std::vector<double> ours, theirs;
    std::pair<std::string, std::string> result;
    bool dataOk = true;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove_all(copies);
        const auto start = Clock::now();
        result = mailAttachment(dataAttachments);
        ours.push_back(seconds(Clock::now() - start));
        dataOk = dataOk && !result.second.empty() && std::filesystem::file_size(result.second) == kDataSize;
        theirs.push_back(timeProgram(base64Path, {"-d"}, dir + "/payload.b64", dir + "/decoded.bin"));
        std::filesystem::remove(dir + "/decoded.bin");
    }
    std::printf("%-30s %12.3f %12.3f %8.2f%s\n", "data URL, 64 MiB", median(ours), median(theirs),
                median(theirs) > 0 ? median(ours) / median(theirs) : 0.0, dataOk ? "" : "  (FAILED)");
    if (!dataOk)
        std::printf("  the plugin answered: %s\n", result.first.c_str());

    bench::LocalNginx nginx(dir, www);
    if (!nginx.ready()) {
        std::printf("nginx did not start (see %s/nginx-error.log): no download figures\n", dir.c_str());
        return 0;
    }
    {
        std::ofstream(www + "/remote.bin", std::ios::binary) << pattern(kRemoteSize);
    }
    const std::string source = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/remote.bin";
    const HLNInvokedUrlCommand remoteAttachments = mailCommand(source);
    const double remoteMiB = static_cast<double>(kRemoteSize) / (1 << 20);
    std::printf("%-30s %12s %12s %8s\n", "", "plugin MiB/s", "curl MiB/s", "ratio");
    ours.clear();
    theirs.clear();
    bool remoteOk = true;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove_all(copies);
        const auto start = Clock::now();
        result = mailAttachment(remoteAttachments);
        ours.push_back(remoteMiB / seconds(Clock::now() - start));
        remoteOk = remoteOk && !result.second.empty() && std::filesystem::file_size(result.second) == kRemoteSize;
        const double curlSeconds = timeProgram(curlPath, {"-s", "-o", dir + "/curl.bin", source});
        theirs.push_back(curlSeconds > 0 ? remoteMiB / curlSeconds : 0);
        std::filesystem::remove(dir + "/curl.bin");
    }
    std::printf("%-30s %12.0f %12.0f %8.2f%s\n", "remote, 256 MiB", median(ours), median(theirs),
                median(theirs) > 0 ? median(ours) / median(theirs) : 0.0, remoteOk ? "" : "  (FAILED)");
    if (!remoteOk)
        std::printf("  the plugin answered: %s\n", result.first.c_str());

    // Memory: the peak above the start during each, the data URL's text already made.
    std::filesystem::remove_all(copies);
    std::uint64_t startKiB = statusKiB("VmRSS:");
    resetPeak();
    const auto dataAnswer = mailAttachment(dataAttachments);
    const std::uint64_t dataPeak = statusKiB("VmHWM:");
    std::filesystem::remove_all(copies);
    const double dataAbove = (static_cast<double>(dataPeak) - static_cast<double>(startKiB)) / 1024.0;
    startKiB = statusKiB("VmRSS:");
    resetPeak();
    const auto remoteAnswer = mailAttachment(remoteAttachments);
    const std::uint64_t remotePeak = statusKiB("VmHWM:");
    const double remoteAbove = (static_cast<double>(remotePeak) - static_cast<double>(startKiB)) / 1024.0;
    std::printf("resident memory above the start at its peak: data URL %.1f MiB (%.2f × the decoded %.0f MiB), "
                "remote %.1f MiB%s\n",
                dataAbove, dataAbove / dataMiB, dataMiB, remoteAbove,
                dataAnswer.second.empty() || remoteAnswer.second.empty() ? " (an attachment FAILED)" : "");
    std::printf("results sent through the command delegate: %zu\n", delegate->results());

    plugin.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
