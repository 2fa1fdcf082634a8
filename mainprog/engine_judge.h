// The main program's PestJudge over the scan host (qxserver) and its engine.
// Paths go to the engine's 8-bit exports through port::AnsiPathFor: a path
// with neither an exact ANSI form nor a short one cannot be examined, and is
// never handed over substituted (docs/text.md).
#pragma once

#include "mainprog/main_program.h"

namespace qx::mainprog {

class EngineJudge : public PestJudge {
 public:
  ~EngineJudge() override;
  bool Start(std::string* problem) override;
  Verdict Judge(const std::string& path, std::string* pest_name) override;
  bool KnowsPest(const std::string& name) override;
  bool Scan(const std::string& path, const std::function<void(const std::string&, const std::string&)>& found,
            const std::function<void(const std::string&, const std::string&)>& unexamined) override;

 private:
  bool started_ = false;
  bool start_failed_ = false;
  std::string problem_;
};

}  // namespace qx::mainprog
