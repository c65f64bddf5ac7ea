// Pages the benchmarks load: generated pages of known size, and a page built
// the way sites are built today.
#pragma once

#include <sstream>
#include <string>

namespace vidrelle::bench {

inline std::string Document(int width, int height, const std::string& style,
                            const std::string& script) {
  std::ostringstream html;
  html << "<!DOCTYPE html><html><head><meta charset='utf-8'><style>html,body{margin:0} body{width:"
       << width << "px;height:" << height << "px;position:relative;font:14px sans-serif}" << style
       << "</style></head><body><script>const W=" << width << ",H=" << height << ";" << script
       << "</script></body></html>";
  return html.str();
}

// Coloured blocks of 256 x 100 with a line of text each, edge to edge.
inline std::string BlocksPage(int width, int height) {
  return Document(
      width, height,
      "div{position:absolute;width:256px;height:100px;padding:4px;box-sizing:border-box}",
      "const f=document.createDocumentFragment();"
      "for(let y=0;y<H;y+=100)for(let x=0;x<W;x+=256){const d=document.createElement('div');"
      "d.style.left=x+'px';d.style.top=y+'px';"
      "d.style.background='hsl('+((x/256*47+y/100*13)%360)+',70%,'+(50+(y/100)%30)+'%)';"
      "d.textContent='Block '+x+','+y+' 文字 text for the picture';f.appendChild(d);}"
      "document.body.appendChild(f);");
}

// Rows of 50 pixels of running text, as a long article.
inline std::string TextPage(int width, int height) {
  return Document(width, height, "p{margin:0;height:50px;line-height:24px;overflow:hidden}",
                  "const f=document.createDocumentFragment();"
                  "for(let i=0;i<H/50;i++){const p=document.createElement('p');"
                  "p.textContent=i+' 这是一段用于测试整页截图的文字。The quick brown fox jumps "
                  "over the lazy dog, row '+i+', once more with feeling and some more words.';"
                  "f.appendChild(p);}document.body.appendChild(f);");
}

// Positioned blocks of many sizes and colours, overlapping.
inline std::string PositionedPage(int width, int height) {
  return Document(width, height, "div{position:absolute;border:1px solid #333}",
                  "let s=12345;const r=()=>(s=(s*1103515245+12345)%2147483648)/2147483648;"
                  "const f=document.createDocumentFragment();"
                  "for(let i=0;i<2000;i++){const d=document.createElement('div');"
                  "const w=20+r()*300,h=20+r()*200;"
                  "d.style.left=r()*(W-w)+'px';d.style.top=r()*(H-h)+'px';"
                  "d.style.width=w+'px';d.style.height=h+'px';"
                  "d.style.background='hsl('+Math.floor(r()*360)+',60%,60%)';"
                  "f.appendChild(d);}document.body.appendChild(f);");
}

// A page built the way sites are built today: a sticky header, a fixed side
// column and cookie bar, images that load lazily (natively, and set by a script
// a while after they come into view) and blocks that fade in.
inline std::string TodaysPage(int articles) {
  std::ostringstream html;
  html << "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
          "body{margin:0;font:15px sans-serif;background:#f4f4f0}"
          "nav{position:fixed;left:0;top:0;bottom:0;width:180px;background:#223;color:#fff}"
          "header{position:sticky;top:0;height:56px;background:#b22;color:#fff;z-index:2}"
          "main{margin-left:200px;width:760px}"
          "article{height:420px;border-bottom:1px solid #ccc}"
          "img{display:block;width:320px;height:200px}"
          ".fade{opacity:0;transition:opacity .4s}.fade.in{opacity:1}"
          "#cookies{position:fixed;left:0;right:0;bottom:0;height:48px;background:#333;color:#fff}"
          "</style></head><body><nav>Contents</nav><main><header>Header</header>";
  for (int i = 0; i < articles; ++i) {
    html << "<article><h2>Article " << i << " 文字</h2>";
    if (i % 2) {
      html << "<img loading='lazy' src='/image.svg?" << i << "'>";
    } else {
      html << "<img data-src='/image.svg?" << i << "'>";
    }
    html << "<p class='fade'>Text that fades in when it comes into view.</p></article>";
  }
  html << "</main><div id='cookies'>Cookies</div><script>"
          "const io=new IntersectionObserver(es=>{for(const e of es){if(!e.isIntersecting)continue;"
          "const t=e.target;io.unobserve(t);setTimeout(()=>{if(t.dataset.src)t.src=t.dataset.src;"
          "else t.classList.add('in');},200);}});"
          "document.querySelectorAll('[data-src],.fade').forEach(e=>io.observe(e));"
          "</script></body></html>";
  return html.str();
}

// Coloured bands of 100 pixels with a line of text each, `height` of them in
// all, beside a 200-pixel menu under an 80-pixel header: as a document, or
// with `in_box` as an application shell whose content pane scrolls them.
inline std::string BandsPage(int height, bool in_box) {
  std::ostringstream html;
  html << "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
          "html,body{margin:0;font:14px sans-serif;background:#eee}"
          "header{height:80px;flex:none;background:#223;color:#fff}"
          ".row{display:flex}nav{width:200px;flex:none;background:#8a8}main{flex:1}"
          ".band{height:100px;padding:4px;box-sizing:border-box}";
  if (in_box) {
    html << "html,body{height:100%;overflow:hidden}body{display:flex;flex-direction:column}"
            ".row{flex:1;min-height:0}main{overflow-y:auto}";
  }
  html << "</style></head><body><header>Header</header><div class='row'><nav>Menu</nav><main>";
  for (int i = 0; i < height / 100; ++i) {
    html << "<div class='band' style='background:hsl(" << (i * 37) % 360 << ",70%,"
         << 45 + (i % 3) * 10 << "%)'>Band " << i << " 文字 text for the picture</div>";
  }
  html << "</main></div></body></html>";
  return html.str();
}

}  // namespace vidrelle::bench
