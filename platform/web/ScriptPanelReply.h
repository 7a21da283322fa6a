#pragma once
// The answer to one alert, confirm or prompt panel of a page, sent back to the backend
// exactly once: the first send() counts, later ones are ignored, and a reply destroyed
// unsent answers as a cancel (not confirmed, no text), so a page never waits for a
// panel nobody will answer. Shared by the completions handed to the UI delegate.
// Main thread only.
#include <functional>
#include <optional>
#include <string>

namespace plat {

class ScriptPanelReply {
public:
    using Answer = std::function<void(bool confirmed, std::optional<std::string> text)>;

    explicit ScriptPanelReply(Answer answer);
    ~ScriptPanelReply();
    ScriptPanelReply(const ScriptPanelReply&) = delete;
    ScriptPanelReply& operator=(const ScriptPanelReply&) = delete;

    void send(bool confirmed, std::optional<std::string> text);
    bool wasSent() const { return !m_answer; }

private:
    Answer m_answer;
};

}  // namespace plat
