#pragma once
// The bench programs' run commands: a line "seq N", "pipe N" or "big BYTES" becomes the
// page script that starts that run, "hollinBench.run('seq',N)"; any other line is none.
#include <optional>
#include <string>

std::optional<std::string> benchRunScript(const std::string& line);
