#pragma once
// Cleanup candidates: the fixed rule table, tiers, evidence lines, the lock
// sampling with its split into report-only rows, and a short-lived cache
// with one collection at a time.
#include <memory>
#include <string>
#include <vector>

#include "frame/json.h"
#include "walk.h"

namespace hx::disk {

struct Candidate {
  std::string ID, Name, Path, Tier, TierLabel, TierHint, Category, Component;
  int64_t Size = 0, Files = 0;
  std::string LastWrite, LastAccess;
  bool InUse = false;
  std::string InUseDetail;
  bool Rebuildable = false;
  std::string RebuildDetail;
  bool Restorable = false;
  std::string RestoreDetail;
  bool Selectable = false, DefaultChecked = false;
  std::string Kind, Note;
  std::vector<std::string> Evidence;
  std::vector<std::string> fileList;
  std::vector<metaFile> lockedFiles;
  std::vector<recycleItem> recycleOld;
};
json::Value candidateJSON(const Candidate& c);

struct candSpec {
  std::string ID, Name, Path, Tier, Category, Component, Note, Kind;
  bool Rebuildable = false;
  std::string RebuildNote;
  bool Restorable = false;
  std::string RestoreNote;
};

using CandidateList = std::shared_ptr<const std::vector<Candidate>>;

CandidateList collectCandidates(bool includeSystem);
void invalidateCandidates();
std::vector<Candidate> collectCandidatesUncached(bool includeSystem);
Candidate buildCandidate(const candSpec& sp, const std::vector<metaFile>& files, const std::vector<std::string>& extra);
Candidate reportCandidate(const candSpec& sp, int64_t size, int64_t files, const std::string& lastW,
                          const std::string& lastA, const std::vector<std::string>& extra);
std::vector<metaFile> sampleLocked(const std::vector<metaFile>& files, int limit, int* tested);
std::vector<Candidate> splitOccupied(const std::vector<Candidate>& list);
// Stable: tier A, B, C; in-use C rows first; larger first.
void sortCandidates(std::vector<Candidate>& list);
void setTier(Candidate& c, const std::string& tier);

}  // namespace hx::disk
