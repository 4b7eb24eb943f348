// Entry point shared by the whole-document fuzz target and the test that
// replays saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace leafcutter::fuzzing {

// The road of a listed-page run on arbitrary bytes: the whole document load
// (object table, repair, decryption, page tree), keeping a range of pages in
// a new document, deleting pages one by one, saving both to memory and
// loading the saved images again. Aborts when a saved image does not load
// back with the page count it was saved with. Documents with object numbers
// above 100,000 are only loaded (their saves are large by design).
void FuzzDocumentRoad(const std::uint8_t* data, std::size_t size);

}  // namespace leafcutter::fuzzing
