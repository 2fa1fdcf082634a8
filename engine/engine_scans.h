// The engine as the folder walk and the archive scan see it: identification,
// exclusions, masks, the size index and the scan control of one Engine, and
// the host for buffer scans and texts.
#pragma once

#include "engine/scan/scan_environment.h"

namespace qx::engine {

class Engine;

class EngineScanEnvironment : public ScanEnvironment {
 public:
  explicit EngineScanEnvironment(Engine& engine) : engine_(engine) {}

  bool Initialized() override;
  void ReloadExclusions() override;
  bool IsExcluded(const std::string& path) override;
  bool IsExcludedEntry(const std::string& path, const std::string& leaf_short, FolderMemo* folder) override;
  bool AcceptsName(const std::string& name) override;
  PEST_INFORMATION* ScanFile(const std::string& path) override;
  PEST_INFORMATION* ScanOpenedFile(const std::string& path, uint64_t size, const uint8_t* prefix) override;
  PEST_INFORMATION* ScanBuffer(const uint8_t* data, uint32_t length) override;
  bool SizeKnown(uint32_t size) override;
  uint32_t LargestFileSize() override;
  int32_t ScanMode() override;
  void WaitWhilePaused() override;
  char* CopyText(const std::string& text) override;
  void ScanEvent(const QX_SCAN_EVENT& event) override;
  QX_SCAN_LIMITS ScanLimits() override;
  int32_t ScanWorkers() override;
  void DropRecord(PEST_INFORMATION* info) override;

 private:
  Engine& engine_;
};

}  // namespace qx::engine
