/*
 * Ray-traces a fixed scene of three balls over a checkered floor into a square picture of BGRX
 * pixels. RenderScene sends four rays per pixel from a fixed eye; Shade uses Trace to find the
 * nearest surface, casts a shadow ray toward the fixed light, adds a highlight, recurses along the
 * mirror direction up to the given depth, and blends distant hits into Sky as fog. All scene data
 * are constants, so the output depends only on side.
 */
#include "tools/make/Picture.h"

#include <algorithm>
#include <cmath>

namespace ifzvk::tools {
namespace {

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Normalize(Vec a) { return a * (1.0 / std::sqrt(Dot(a, a))); }

struct Ball {
  Vec centre;
  double radius;
  Vec colour;
  double mirror;  // share of reflected light
};

const Ball kBalls[] = {
    {{-1.3, 0.8, 4.6}, 0.8, {0.85, 0.18, 0.15}, 0.15},
    {{0.35, 1.0, 6.0}, 1.0, {0.9, 0.9, 0.92}, 0.65},
    {{1.55, 0.55, 4.0}, 0.55, {0.2, 0.45, 0.9}, 0.2},
};
// A unit direction toward the light; shadow rays are traced along it.
const Vec kLight = Normalize({-0.6, 1.0, -0.5});
// Stands for "no hit": HitBall returns it for a miss and callers compare distances against it.
constexpr double kFar = 1e9;

struct Hit {
  double distance = kFar;
  Vec point{}, normal{}, colour{};
  double mirror = 0;
};

// Solves |origin + t * direction - centre| = radius for unit-length directions, so t = -b - sqrt(b
// * b - c). Example: origin 0, direction +z, centre (0, 0, 5), radius 1 gives b = -5, c = 24, t =
// 4.
double HitBall(const Ball& ball, Vec origin, Vec direction) {
  const Vec offset = origin - ball.centre;
  const double b = Dot(offset, direction);
  const double c = Dot(offset, offset) - ball.radius * ball.radius;
  const double discriminant = b * b - c;
  if (discriminant < 0) return kFar;
  const double t = -b - std::sqrt(discriminant);
  // Only the nearer root is used, and one at or behind the origin counts as a miss, which also
  // stops a ray from hitting the surface it starts on.
  return t > 1e-6 ? t : kFar;
}

Hit Trace(Vec origin, Vec direction) {
  Hit hit;
  for (const Ball& ball : kBalls) {
    const double t = HitBall(ball, origin, direction);
    if (t < hit.distance) {
      hit.distance = t;
      hit.point = origin + direction * t;
      hit.normal = Normalize(hit.point - ball.centre);
      hit.colour = ball.colour;
      hit.mirror = ball.mirror;
    }
  }
  if (direction.y < -1e-6) {  // the floor is the plane y = 0
    // Example: origin height 1.6 and direction y -0.4 give t = 4.
    const double t = -origin.y / direction.y;
    if (t > 1e-6 && t < hit.distance) {
      hit.distance = t;
      hit.point = origin + direction * t;
      hit.normal = {0, 1, 0};
      // Parity of floor(x) + floor(z): point (0.5, 0, 1.2) gives 0 + 1, odd, so dark.
      const bool dark = (static_cast<int>(std::floor(hit.point.x)) + static_cast<int>(std::floor(hit.point.z))) & 1;
      hit.colour = dark ? Vec{0.25, 0.22, 0.2} : Vec{0.85, 0.82, 0.75};
      hit.mirror = 0.1;
    }
  }
  return hit;
}

Vec Sky(Vec direction) {
  const double up = std::max(0.0, direction.y);
  // Linear blend from warm at the horizon to blue straight up; downward directions get the horizon
  // colour.
  return Vec{0.95, 0.85, 0.7} * (1 - up) + Vec{0.3, 0.5, 0.9} * up;
}

Vec Shade(Vec origin, Vec direction, int depth) {
  const Hit hit = Trace(origin, direction);
  if (hit.distance >= kFar) return Sky(direction);
  // Starts 1e-4 off the surface so the ray does not hit its own start point; any hit on the way
  // counts as shadow.
  const bool shadowed = Trace(hit.point + hit.normal * 1e-4, kLight).distance < kFar;
  const double diffuse = shadowed ? 0.0 : std::max(0.0, Dot(hit.normal, kLight));
  // 0.2 is the share of light that remains even in shadow.
  Vec colour = hit.colour * (0.2 + 0.8 * diffuse);
  // Mirror direction d - 2(d . n)n.
  const Vec reflected = direction - hit.normal * (2 * Dot(direction, hit.normal));
  if (!shadowed) colour = colour + Vec{1, 1, 1} * std::pow(std::max(0.0, Dot(reflected, kLight)), 40);
  // RenderScene passes depth 2, so each ray follows at most two reflections.
  if (depth > 0 && hit.mirror > 0) {
    colour = colour * (1 - hit.mirror) + Shade(hit.point + hit.normal * 1e-4, reflected, depth - 1) * hit.mirror;
  }
  // Example: distance 50 gives exp(-1), about 0.37 of the surface colour.
  const double fog = std::exp(-hit.distance * 0.02);  // distant floor fades into the horizon
  return colour * fog + Sky(direction) * (1 - fog);
}

std::uint32_t ToPixel(Vec colour) {
  const auto channel = [](double value) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
  };
  // x is red in bits 16-23 and z blue in bits 0-7; each channel is clamped to 0..1 before scaling.
  return 0xFF000000u | (channel(colour.x) << 16) | (channel(colour.y) << 8) | channel(colour.z);
}

}  // namespace

Picture RenderScene(int side) {
  Picture picture;
  picture.width = picture.height = side;
  picture.pixels.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  const Vec eye{0, 1.6, -1.0};
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      Vec sum{0, 0, 0};
      for (int sample = 0; sample < 4; ++sample) {  // 2 x 2 samples per pixel smooth the edges
        // sample & 1 and sample >> 1 pick offsets 0.25 or 0.75 within the pixel; v is flipped
        // because y grows downward, and the -0.25 tilts the view toward the floor.
        const double u = ((x + 0.25 + 0.5 * (sample & 1)) / side - 0.5) * 1.2;
        const double v = (0.5 - (y + 0.25 + 0.5 * (sample >> 1)) / side) * 1.2 - 0.25;
        sum = sum + Shade(eye, Normalize({u, v, 1}), 2);
      }
      picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)] =
          ToPixel(sum * 0.25);
    }
  }
  return picture;
}

}  // namespace ifzvk::tools
