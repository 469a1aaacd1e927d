// The catalog reader: general.xml, the profile files it lists and the video
// and audio codec files they reference, read once at start-up.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "profiles/entities.h"

namespace zv {

// A catalog file that is missing, not well-formed, or lacks a required element
// or attribute. what() names the file and the problem.
class CatalogException : public std::runtime_error {
  public:
    CatalogException(const std::string& fileName, const std::string& problem);
    const std::string& FileName() const { return fileName_; }

  private:
    std::string fileName_;
};

class TPfDataService {
  public:
    // appDir is the program folder (the one holding Profile/); a trailing "/"
    // is added when missing.
    explicit TPfDataService(std::string appDir);
    ~TPfDataService();
    TPfDataService(const TPfDataService&) = delete;
    TPfDataService& operator=(const TPfDataService&) = delete;

    // Reads appDir + subDir + fileName and every file it references; hrefs are
    // relative to appDir + subDir. Returns true when the load completes and
    // throws CatalogException otherwise; categories read before the failure
    // stay in General(), the one being read is dropped.
    bool LoadCatalog(const std::string& subDir, const std::string& fileName);

    TGeneral& General() { return general_; }
    const TGeneral& General() const { return general_; }
    const std::string& AppDir() const { return appDir_; }

  private:
    struct TDocs;
    struct TLoader;
    TGeneral general_;
    std::unique_ptr<TDocs> docs_;
    std::string appDir_;
};

}  // namespace zv
