// The print command: the image on view on one page of the current printer, at the scale and
// offsets of the page set-up.
#pragma once

#include <QImage>
#include <QRect>

#include <string>

class QPrinter;

namespace lumra {

// The name the print queue shows: "Korvaline <application title> - <file name>".
std::string PrintJobTitle(const std::string& appTitle, const std::string& fileName);

// The image's rectangle in printer dots from the printable area's corner: a scale in percent
// of the natural size (one image pixel is one printer dot at 100 %), at offsets in dots.
QRect PrintRectangle(int scale, QSize natural, double topDots, double leftDots);

// Prints one page under the job title: the picture stretched into the rectangle, drawn at
// the printer's own resolution. An empty picture prints an empty page.
void PrintPicture(QPrinter& printer, const std::string& title, const QImage& picture, const QRect& target);

}  // namespace lumra
