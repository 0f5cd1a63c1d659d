// Editor images: PNG resources decoded once into shared RGBA pixels, and the canvas written out
// as PNG. The only file of the framework that knows libpng.

#include "framework/IGraphics.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <png.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#ifndef VORLANE_RESOURCE_DIR
#define VORLANE_RESOURCE_DIR "resources/img"
#endif

namespace {

// Every editor of the process shares the decoded pixels: seven knobs of one instance, and every
// instance, point at the same image. Missing files are not remembered, so a resource that
// appears later is found then.
std::mutex gImageCacheMutex;
std::map<std::string, std::shared_ptr<const IImageData>>& ImageCache()
{
  static std::map<std::string, std::shared_ptr<const IImageData>> cache;
  return cache;
}

std::shared_ptr<const IImageData> DecodePNG(const std::string& path)
{
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return nullptr;
  image.format = PNG_FORMAT_RGBA;
  // A corrupt header can claim any size; refuse what no editor image would be.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 65536)
  {
    png_image_free(&image);
    return nullptr;
  }
  auto data = std::make_shared<IImageData>();
  data->width = static_cast<int>(image.width);
  data->height = static_cast<int>(image.height);
  data->rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, data->rgba.data(), 0, nullptr))
  {
    png_image_free(&image);
    return nullptr;
  }
  return data;
}

std::shared_ptr<const IImageData> CachedImage(const std::string& path)
{
  std::lock_guard<std::mutex> lock(gImageCacheMutex);
  auto& cache = ImageCache();
  auto it = cache.find(path);
  if (it != cache.end())
    return it->second;
  std::shared_ptr<const IImageData> data = DecodePNG(path);
  if (data)
    cache.emplace(path, data);
  return data;
}

} // namespace

namespace {

// A plug-in bundle carries its images in resources/img beside its module, an installed command
// in PREFIX/share/vorlane/img; the command line run from the build folder finds them where the
// sources are.
std::string ModuleResourceFolder()
{
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ModuleResourceFolder), &info) || !info.dli_fname)
    return std::string();
  std::string module = info.dli_fname;
  const size_t slash = module.find_last_of('/');
  if (slash == std::string::npos)
    return std::string();
  // In a bundle beside the module; for an installed command, in PREFIX/share beside PREFIX/bin.
  for (const char* relative : {"resources/img", "../share/vorlane/img"})
  {
    const std::string dir = module.substr(0, slash + 1) + relative;
    struct stat st{};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return dir;
  }
  return std::string();
}

} // namespace

std::string ResourceFolder()
{
  const char* env = std::getenv("VORLANE_RESOURCES");
  if (env && *env)
    return env;
  static const std::string beside = ModuleResourceFolder();
  return beside.empty() ? std::string(VORLANE_RESOURCE_DIR) : beside;
}

std::string ResourcePathFor(const std::string& /*bundleID*/, const char* name)
{
  if (!name)
    return std::string();
  std::string leaf(name);
  const size_t slash = leaf.find_last_of('/');
  if (slash != std::string::npos)
    leaf.erase(0, slash + 1);
  // A resource is its stem with the type png; any other extension names no image.
  const size_t dot = leaf.find_last_of('.');
  if (dot == std::string::npos || dot == 0)
    return std::string();
  std::string ext = leaf.substr(dot + 1);
  for (char& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != "png")
    return std::string();

  std::string dir = ResourceFolder();
  if (!dir.empty() && dir.back() != '/')
    dir += '/';
  return dir + leaf.substr(0, dot) + ".png";
}

IBitmap IGraphics::LoadIBitmap(int /*id*/, const char* name, int nStates)
{
  IBitmap bitmap;
  // The frame count stays even without pixels, so controls keep their stepping.
  bitmap.N = nStates > 0 ? nStates : 1;
  const std::string path = ResourcePathFor(mBundleID, name);
  if (path.empty())
    return bitmap;
  bitmap.mData = CachedImage(path);
  if (bitmap.mData)
  {
    bitmap.W = bitmap.mData->width;
    bitmap.H = bitmap.mData->height;
  }
  return bitmap;
}

bool IGraphics::WritePNG(const char* path) const
{
  if (!path || mWidth <= 0 || mHeight <= 0)
    return false;
  IMutexLock lock(EditorMutex());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(mWidth);
  image.height = static_cast<png_uint_32>(mHeight);
  image.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_write_to_file(&image, path, 0, mCanvas.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}
