#version 150

// The flooded outline starts: (pixel, depth, 1) per pixel, else 0.
uniform sampler2D outline_source;
// x: the outline's width in pixels, y: how far it recedes per pixel
// (window depth), z, w: the viewport's corner in the target.
uniform vec4 pass_params;
// As the sphere screen program's: on a multisampled target x > 0 and y is
// where a pixel's coverage starts.
uniform vec2 edge_smoothing;

out vec4 color;

// The mesh's outline as the atoms' ring is drawn: black, out to its width
// from the silhouette, receding behind it the farther out it lies, so that
// the depth test shows it over the background and over what lies far
// enough behind.
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) - ivec2(pass_params.zw);
    vec4 start = texelFetch(outline_source, p, 0);
    if (start.a == 0.0) discard;
    float d = distance(start.xy, vec2(p));
    float coverage = edge_smoothing.x > 0.0 ? clamp(pass_params.x - d + edge_smoothing.y, 0.0, 1.0)
                                            : (d <= pass_params.x ? 1.0 : 0.0);
    if (coverage == 0.0) discard;
    gl_FragDepth = start.z + d * pass_params.y;
    color = vec4(0.0, 0.0, 0.0, coverage);
}
