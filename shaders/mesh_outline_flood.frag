#version 150

// Outline starts found so far: (pixel, depth, 1) per pixel, else 0.
uniform sampler2D outline_source;
// x: the outline's width in pixels, y: how far it recedes per pixel
// (window depth), z: this pass's step in pixels.
uniform vec4 pass_params;

out vec4 color;

// One step of a jump flood: each pixel keeps, of its own start and those of
// the eight pixels `step` away, the one whose outline lies nearest in front
// of it (its start's depth plus the recession over the distance), within
// the outline's reach; of equal ones the nearest, so that an outline that
// does not recede still reaches its full width.
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(outline_source, 0) - 1;
    vec2 here = vec2(p);
    float reach = pass_params.x + 1.0;
    int step = int(pass_params.z);
    vec4 best = vec4(0.0);
    float best_depth = 3.0;
    float best_distance = 0.0;
    for (int i = 0; i < 9; ++i) {
        ivec2 q = p + ivec2(i % 3 - 1, i / 3 - 1) * step;
        if (any(lessThan(q, ivec2(0))) || any(greaterThan(q, last))) continue;
        vec4 start = texelFetch(outline_source, q, 0);
        if (start.a == 0.0) continue;
        float d = distance(start.xy, here);
        float depth = start.z + d * pass_params.y;
        if (d <= reach && (depth < best_depth || (depth == best_depth && d < best_distance))) {
            best = start;
            best_depth = depth;
            best_distance = d;
        }
    }
    color = best;
}
