/* The image decoders, encoders and resampler every program shares, compiled
   here once. The set is the union of what the programs read (JPEG, PNG, GIF,
   BMP); a program that takes fewer formats checks the signature itself before
   it hands bytes on. Files are never opened here: callers pass memory or
   their own read callbacks. Sides past 65536 pixels are refused in the header
   before anything is allocated; callers apply tighter limits of their own.
   STBI_NO_STDIO and STBI_WRITE_NO_STDIO come from hx_sysdeps, so that the
   users see the same declarations. */
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_MAX_DIMENSIONS 65536
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
