// Writes Help.pdf, the short user guide opened by the window's "Help" button.
// Text is laid out with Cairo's PDF surface: headings, wrapped paragraphs and
// bullet items on A4 pages. Usage: make_help OUTPUT.pdf

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LeafcutterVersion.h"

namespace {

constexpr double kPageWidth = 595.0;  // A4 in points
constexpr double kPageHeight = 842.0;
constexpr double kMargin = 64.0;
constexpr double kBodySize = 11.0;
// Line height as a multiple of the font size: 11-point text advances 15.95 points per line.
constexpr double kLineGap = 1.45;

enum class Kind { Title, Subtitle, Heading, Paragraph, Bullet };
// `text` is not owned; the guide below points it at string literals, which live as long as the
// program.
struct Block {
  Kind kind;
  const char* text;
};

// The guide's content, written in this order from top to bottom. LEAFCUTTER_VERSION must be a
// string literal, because it is joined to its neighbour at compile time. Adjacent literals are
// joined without a separator, so each piece needs its own space at the join.
const std::vector<Block> kGuide = {
    {Kind::Title, "Quillon Leafcutter " LEAFCUTTER_VERSION},
    {Kind::Subtitle, "User guide"},
    {Kind::Paragraph,
     "Quillon Leafcutter removes pages from PDF files in a batch. You collect files in the job list, "
     "say for each file which pages go - a page selection such as 2,5, 9-10, or every blank page - "
     "and press Start. For every file a cleaned copy is written; the input files are never changed."},
    {Kind::Heading, "Adding files"},
    {Kind::Bullet, "Add Files opens a file dialog; choose one or more PDF files."},
    {Kind::Bullet,
     "Add Folder opens the folder browser. Tick \"Inlcude Subfolders\" to take the PDF files of every "
     "subfolder as well (folders whose names begin with a dot are skipped)."},
    {Kind::Bullet, "You can also drop PDF files from the file manager onto the window."},
    {Kind::Paragraph,
     "A file that is already in the list is not added twice. Encrypted files and files that are not "
     "valid PDF files are refused with a message."},
    {Kind::Heading, "Choosing the pages to remove"},
    {Kind::Paragraph,
     "Select a row and press Settings, or double-click the row. Choose \"All blank page(s)\" to remove "
     "every blank page, or \"Only Part Page(s)\" and type the pages to remove, for example 2,5, 9-10. "
     "Only digits, commas and hyphens can be typed."},
    {Kind::Paragraph,
     "A page counts as blank when the share of its pixels that differ from the page's most common "
     "colour is below the tolerance (between 0.0 and 1.0, 0.005 by default). Tick \"Set tolerance value "
     "of blank page:\" to change it; Default restores 0.005. Scanned pages often have dark edges: tick "
     "\"Crop scanned pdf pages to cut the dark edges:\" and set the margins, in pixels, that are left "
     "out of the test."},
    {Kind::Paragraph,
     "On scans no two pixels of a blank sheet have quite the same colour. \"Colour fuzz (%)\" lets "
     "colours near the paper's count as paper (0, the default, compares colours exactly). Press "
     "\"Scanned paper\" for the values advised for scans: colour fuzz 8, tolerance 0.001 and the crop "
     "ticked with margins of 30 pixels. The fuzz absorbs the paper's tone and noise, the low "
     "tolerance keeps a page with a few marks, and the crop removes shadows along the edges."},
    {Kind::Heading, "Where the cleaned files go"},
    {Kind::Paragraph,
     "Below the list, choose \"Output directory = Input directory\" to write each cleaned file beside "
     "its input, or type or browse an output folder. The cleaned file is named after the input with "
     "the output suffix added, for example report-Clean.pdf."},
    {Kind::Heading, "Options"},
    {Kind::Bullet, "Output pdf file name suffix: the text added to the names of the cleaned files."},
    {Kind::Bullet,
     "Backup deleted page(s): also write the removed pages into a file of their own, in the backup "
     "directory, named with the backup suffix (for example report_Deleted.pdf)."},
    {Kind::Bullet,
     "Create Report: write a table of what was removed from each file, as a text file or a CSV file."},
    {Kind::Paragraph,
     "When the output folder is the input folder, the suffix must not be empty, or the cleaned file "
     "would replace its input; Start then refuses to run and opens the options."},
    {Kind::Heading, "Running"},
    {Kind::Paragraph,
     "Press Start. The files are processed in list order; the Status column shows each file's "
     "progress and result, and the status bar the overall progress. A message tells you when all "
     "files are done. Closing the window during a run stops it after asking for confirmation."},
    {Kind::Heading, "Settings"},
    {Kind::Paragraph, "Your choices are kept between sessions in ~/.config/Quillon/leafcutter.ini."},
};

// Lays blocks out from top to bottom on a PDF surface. `m_y` is the top of the next free line and
// is shared by the drawing methods, which move it down as they draw. The class owns its two cairo
// handles and declares no copy handling, so it must not be copied: both copies would release them.
class Writer {
 public:
  explicit Writer(const char* path) {
    m_surface = cairo_pdf_surface_create(path, kPageWidth, kPageHeight);
    m_cr = cairo_create(m_surface);
    m_y = kMargin;
  }
  // The drawing context goes first, as it draws on the surface. Finishing completes the document,
  // including the last page, for which no cairo_show_page is called.
  ~Writer() {
    cairo_destroy(m_cr);
    cairo_surface_finish(m_surface);
    cairo_surface_destroy(m_surface);
  }
  // Cairo reports errors through a sticky status, so one check after the writing also covers
  // earlier surface errors.
  bool Ok() const { return cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS; }

  void Write(const Block& block) {
    switch (block.kind) {
      case Kind::Title:
        Lines(block.text, 24, true, kMargin, 0);
        break;
      case Kind::Subtitle:
        Lines(block.text, 14, false, kMargin, 0);
        // Space is added before the rule because Rule draws exactly at `m_y`.
        m_y += 14;
        Rule();
        break;
      case Kind::Heading:
        m_y += 12;
        Lines(block.text, 14, true, kMargin, 0);
        m_y += 2;
        break;
      case Kind::Paragraph:
        Lines(block.text, kBodySize, false, kMargin, 0);
        m_y += 6;
        break;
      case Kind::Bullet:
        // The text column starts 16 points further in and the bullet hangs back by the same
        // amount, so wrapped lines align with the text and not with the bullet.
        Lines(block.text, kBodySize, false, kMargin + 16, 16);
        m_y += 3;
        break;
    }
  }

 private:
  void Font(double size, bool bold) {
    cairo_select_font_face(m_cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(m_cr, size);
  }
  // Measures with the font currently set, so Font must run first. The advance is used rather than
  // the inked width, as it tells where following text would start.
  double Width(const std::string& text) {
    cairo_text_extents_t ext;
    cairo_text_extents(m_cr, text.c_str(), &ext);
    return ext.x_advance;
  }
  // Breaks the page when the next line would cross the bottom margin at 842 - 64 = 778. A body
  // line of 15.95 points starting at 760 ends at 775.95 and stays; one starting at 765 moves to a
  // new page. Called before a line is drawn, so no page is begun without text to put on it.
  void NewPageIfNeeded(double lineHeight) {
    if (m_y + lineHeight <= kPageHeight - kMargin) return;
    cairo_show_page(m_cr);
    m_y = kMargin;
  }
  void Rule() {
    cairo_set_source_rgb(m_cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(m_cr, 0.8);
    cairo_move_to(m_cr, kMargin, m_y);
    cairo_line_to(m_cr, kPageWidth - kMargin, m_y);
    cairo_stroke(m_cr);
    m_y += 10;
  }
  // Wraps `text` at word boundaries into the column from `left` to the right
  // margin; a bullet hangs `bulletIndent` points to the left of the text.
  void Lines(const char* text, double size, bool bold, double left, double bulletIndent) {
    Font(size, bold);
    const double lineHeight = size * kLineGap;
    // Paragraphs get 595 - 64 - 64 = 467 points, bullet items 451.
    const double maxWidth = kPageWidth - kMargin - left;
    std::vector<std::string> words;
    std::string word;
    // The loop has no end condition because the terminating zero must also store the last word
    // before leaving.
    for (const char* p = text;; ++p) {
      if (*p == ' ' || *p == '\0') {
        // Skipping empty words makes runs of spaces count as one.
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (*p == '\0') break;
      } else {
        word += *p;
      }
    }
    std::string line;
    bool first = true;
    // Draws the collected line and empties it. The page check comes first, so the whole line lands
    // on one page.
    auto flush = [&] {
      NewPageIfNeeded(lineHeight);
      // Cairo places text by its baseline, so `m_y` moves down by the font size before drawing and
      // by the rest of the line height afterwards: 11, then 4.95 for body text.
      m_y += size;
      cairo_set_source_rgb(m_cr, 0.1, 0.1, 0.1);
      // Just the item's first line gets a bullet, at x = 80 - 16 + 4 = 68.
      if (first && bulletIndent > 0) {
        cairo_move_to(m_cr, left - bulletIndent + 4, m_y);
        cairo_show_text(m_cr, "\xE2\x80\xA2");  // bullet
      }
      cairo_move_to(m_cr, left, m_y);
      cairo_show_text(m_cr, line.c_str());
      m_y += lineHeight - size;
      first = false;
      line.clear();
    };
    for (const std::string& w : words) {
      const std::string candidate = line.empty() ? w : line + " " + w;
      // The line is flushed before the word that would overflow it, and that word then starts the
      // next line. A word wider than the whole column is not split: it gets a line to itself.
      if (!line.empty() && Width(candidate) > maxWidth) flush();
      line = line.empty() ? w : line + " " + w;
    }
    // The last line has no following word to push it out.
    if (!line.empty()) flush();
  }

  cairo_surface_t* m_surface;
  cairo_t* m_cr;
  double m_y;
};

}  // namespace

// Returns 0 on success, 1 when the file cannot be written and 2 for wrong usage, so a calling
// script can tell them apart.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_help OUTPUT.pdf\n");
    return 2;
  }
  bool ok = false;
  {
    // The inner block ends the writer's life, and with it the document, before cairo's static data
    // is reset below.
    Writer writer(argv[1]);
    for (const Block& block : kGuide) writer.Write(block);
    ok = writer.Ok();
  }
  // Frees cairo's global caches, which memory checkers would otherwise report. No cairo object may
  // still be alive at this point.
  cairo_debug_reset_static_data();
  if (!ok) {
    std::fprintf(stderr, "make_help: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
