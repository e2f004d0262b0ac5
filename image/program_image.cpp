/*
 * Erases the image and sets its reset word; erasing afterwards would undo that word.
 */
#include "image/program_image.h"

void FillErased(ProgramImage *image) {
  for (uint32_t a = 0; a < kImageSlots; ++a) image->slot[a] = ErasedSlot(a);
}

void SetResetWord(ProgramImage *image) {
  image->slot[0] = 0x7000;
  image->slot[1] = 0x0004;
}
