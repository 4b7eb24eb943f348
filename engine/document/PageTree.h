// The page tree of a loaded document: page count, page lookup with a cache,
// inherited attributes, the working page, page deletion and insertion.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/document/PageTreeWalk.h"
#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

class TPDFDocument;

// The page-tree walk's view of a loaded document: objects come from its
// table (references followed through it) and stay with the document.
// With releasePages, a page dictionary the walk loaded is let go again once
// the walk is done with it (loaded anew when the page is asked for).
class TDocumentPageTreeSource final : public TPageTreeSource {
 public:
  explicit TDocumentPageTreeSource(TPDFDocument& document, bool releasePages = false)
      : doc_(document), releasePages_(releasePages) {}
  TPDFDictionary* Dictionary(TPDFObject* value, std::int32_t& number) override;
  TPDFArray* Kids(TPDFDictionary& node) override;
  void Release(TPDFDictionary* dict) override;

 private:
  TPDFDocument& doc_;
  bool releasePages_;
  // Dictionaries this source loaded, by the object number they were read under.
  std::unordered_map<const TPDFDictionary*, std::int32_t> loaded_;
};

// Numbers the pages of one document (1-based): the pages the shared walk
// finds in the tree, whatever its /Count entries say. Owns nothing but its
// list; every object belongs to the document's pool.
class TPDFPageTree {
 public:
  explicit TPDFPageTree(TPDFDocument& document) : doc_(document) {}

  // Starts over on a new root /Pages node (nullptr: no pages).
  void Reset(TPDFDictionary* root);
  // On: the page dictionaries the tree loads to count and find pages are let
  // go once it is done with them, and FindPage loads a page again when it was
  // let go (a document that only draws its pages, one after another, then
  // holds no more of them than it was last asked for; see ReleasePage). Off
  // (the default, and whatever changes the pages needs it): pages stay loaded.
  void SetReleasePages(bool release);
  bool ReleasesPages() const { return releasePages_; }
  // With ReleasesPages: lets page Number's dictionary go when nothing changed
  // it, and returns its object number (0 when it stays).
  std::int32_t ReleasePage(int number);
  TPDFDictionary* Root() const { return root_; }

  // The pages the tree holds (0 without a root).
  int PageCount();
  // The page dictionary of page Number, or nullptr outside 1..PageCount.
  TPDFDictionary* FindPage(int number);
  // Walks the tree once more and makes every node's /Count say the pages
  // found below it. Returns the pages found and the root's /Count as it was
  // (-1 when it was no number).
  std::pair<int, std::int64_t> RepairCounts();
  // The /Kids element (a reference) that refers to page Number, or nullptr.
  TPDFIndRef* PageKidReference(int number);
  // Key on the page or the nearest /Parent having it (references resolved);
  // nullptr when no node has it.
  // With resolve false the value is returned as stored (a reference stays one).
  TPDFObject* InheritedAttribute(TPDFDictionary* page, std::string_view key, bool resolve = true);
  // Width and height of the inherited /MediaBox (612 by 792 when none; the box
  // is then written into the page).
  void PageSize(TPDFDictionary* page, double& width, double& height);

  // Makes page Number the working page; gives it at most one empty drawing
  // layer (a stream with /LC /iSTX). Out-of-range numbers change nothing.
  void SelectWorkingPage(int number);
  int WorkingPageNumber() const { return workingNumber_; }
  TPDFDictionary* WorkingPage() const { return workingPage_; }
  // The working page's content streams in /Contents order.
  const std::vector<TPDFStream*>& WorkingContents() const { return workingContents_; }
  // The working page's resources (own, else its parent's; created when none).
  TPDFDictionary* WorkingPageResources();
  // Joins the working page's content streams into the first one.
  void MergeWorkingPageContents();

  // Deletes pages Start..Start+Count-1 (already clamped by the caller): purges
  // resource streams that only deleted pages reach, empties their contents,
  // unhooks them from /Kids and lowers /Count up the tree.
  void DeletePages(int start, int count);
  // Inserts Count blank pages of Width x Height before page Position
  // (PageCount+1 appends).
  void InsertBlankPages(int position, int count, double width, double height);

  // Forgets cached lookups (after the tree changed).
  void ClearCache();
  // Forgets what the pages reach (after anything but DeletePages changed
  // the pages or their resources).
  void InvalidateReach();

 private:
  struct PageSlot {
    TPDFDictionary* Page = nullptr;
    TPDFIndRef* Kid = nullptr;
    TPDFDictionary* Holder = nullptr;
  };
  TPDFIndRef* NewDrawingLayer();
  // Every page in tree order with its /Kids element and holding node
  // (walked once, until the tree changes).
  const std::vector<PageSlot>& CollectPages();
  // Adds Delta to /Count of Node and of every ancestor (a /Count of 0 is
  // not lowered).
  void AdjustCounts(TPDFDictionary* node, int delta);
  // Selects every page once (each gets its drawing layer) and records what
  // each page reaches and how many pages, plus the document-level roads,
  // reach each object. False when the walk outgrew its bound.
  bool BuildReachIndex(const std::vector<PageSlot>& slots);
  void MergeContents();

  TPDFDocument& doc_;
  TPDFDictionary* root_ = nullptr;
  std::vector<PageSlot> pages_;
  bool pagesKnown_ = false;
  PageSlot last_;
  int workingNumber_ = 0;
  TPDFDictionary* workingPage_ = nullptr;
  std::vector<TPDFStream*> workingContents_;
  bool merged_ = false;
  // Reach index for repeated deletions (the listed-page job deletes page by
  // page): built once, then lowered by each deleted page's own reach.
  std::unordered_map<const TPDFDictionary*, std::vector<const TPDFObject*>> pageReach_;
  std::unordered_map<const TPDFObject*, int> reachCount_;
  bool reachValid_ = false;
  bool reachKnown_ = false;
  bool releasePages_ = false;
};

}  // namespace leafcutter::engine
