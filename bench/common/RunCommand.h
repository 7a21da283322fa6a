#pragma once
// The bench programs' run commands: a line "seq N", "pipe N" or "big BYTES" becomes the
// page script that starts that run, "hollinBench.run('seq',N)"; "open N URL" (N in-app
// browser openings of URL, each closed again) and "inject N URL" (N injections into a
// hidden browser on URL) become "hollinBench.run('open',N,'URL')". A URL holds only
// letters, digits and ":/._-?=&%". Any other line is none.
#include <optional>
#include <string>

std::optional<std::string> benchRunScript(const std::string& line);
